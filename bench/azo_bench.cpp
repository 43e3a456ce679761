// Decoding speed and peak memory of one codec on one file, one process per
// measurement so that each peak is the decoder's own:
//   azo_bench azo FILE.azo          decode an AZO stream
//   azo_bench lzma-pack IN OUT      write IN as a classic .lzma file (preset 6)
//   azo_bench lzma FILE.lzma        decode a classic .lzma file
// The input is read into memory first; output goes to a sink that only
// counts, so the figures are of decoding alone. Best of three runs.
#include "azo/lib.hpp"

#include <lzma.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// An unreadable path ends the process with status 1, so callers need no error check. An empty file
// gives an empty vector.
std::vector<std::uint8_t> slurp(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path);
        std::exit(1);
    }
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Linux reports ru_maxrss in KiB, as a high-water mark that does not fall when memory is freed.
// The difference between two calls is therefore growth of the peak, and it is 0 if the work
// between them stayed under an earlier peak.
long peak_kb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

class CountingSink : public io::Writer {
public:
    // Reporting the full size tells the decoder that the whole span was taken, so no bytes are
    // offered again and total equals the decoded length.
    io::Result<std::size_t> write(std::span<const std::uint8_t> bytes) override {
        total += bytes.size();
        return bytes.size();
    }
    std::uint64_t total = 0;
};

// Set by decode_azo alone, so an lzma run prints crc 00000000.
std::uint32_t last_crc = 0;

std::uint64_t decode_azo(const std::vector<std::uint8_t>& input) {
    io::Cursor reader(input);
    CountingSink sink;
    const auto r = tamsel::decompress_stream(reader, sink, input.size(), false, 0);
    if (!r) {
        std::fprintf(stderr, "%s\n", r.error().display().c_str());
        std::exit(1);
    }
    last_crc = *r;
    return sink.total;
}

// Decodes through one reused 64 KiB buffer, so the output size does not add to peak memory.
// UINT64_MAX lifts liblzma's memory limit.
std::uint64_t decode_lzma(const std::vector<std::uint8_t>& input) {
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_alone_decoder(&s, UINT64_MAX) != LZMA_OK) std::exit(1);
    std::vector<std::uint8_t> out(1 << 16);
    s.next_in = input.data();
    s.avail_in = input.size();
    std::uint64_t total = 0;
    for (;;) {
        s.next_out = out.data();
        s.avail_out = out.size();
        // LZMA_FINISH fits from the first call because all the input is already in memory. Input
        // that is cut short ends in an error code instead of looping forever.
        const lzma_ret ret = lzma_code(&s, LZMA_FINISH);
        // Counted before ret is tested, because the call that returns LZMA_STREAM_END can also
        // deliver bytes. With 64536 of 65536 bytes still free, it adds 1000.
        total += out.size() - s.avail_out;
        if (ret == LZMA_STREAM_END) break;
        if (ret != LZMA_OK) {
            std::fprintf(stderr, "lzma error %d\n", int(ret));
            std::exit(1);
        }
    }
    // Frees the decoder's memory in each run, so three runs do not pile up in the peak.
    lzma_end(&s);
    return total;
}

int pack_lzma(const char* in_path, const char* out_path) {
    const auto input = slurp(in_path);
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_alone_encoder(&s, &options) != LZMA_OK) return 1;
    // Encoding is a single lzma_code call, so the buffer must hold the whole result: 1,000,000
    // input bytes get 1,565,536. If it were too small, the call would not return LZMA_STREAM_END
    // and no file would be written.
    std::vector<std::uint8_t> out(input.size() + input.size() / 2 + (1 << 16));
    s.next_in = input.data();
    s.avail_in = input.size();
    s.next_out = out.data();
    s.avail_out = out.size();
    if (lzma_code(&s, LZMA_FINISH) != LZMA_STREAM_END) return 1;
    out.resize(out.size() - s.avail_out);
    lzma_end(&s);
    std::ofstream(out_path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                                    std::streamsize(out.size()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Tested first because the check below accepts exactly one file argument.
    if (argc == 4 && std::strcmp(argv[1], "lzma-pack") == 0) return pack_lzma(argv[2], argv[3]);
    if (argc != 3 || (std::strcmp(argv[1], "azo") != 0 && std::strcmp(argv[1], "lzma") != 0)) {
        std::fprintf(stderr, "usage: azo_bench azo|lzma FILE | lzma-pack IN OUT\n");
        return 2;
    }
    const bool azo = std::strcmp(argv[1], "azo") == 0;
    const auto input = slurp(argv[2]);
    // Taken after the input is loaded and before any decoding, as the baseline for the second
    // memory figure.
    const long before = peak_kb();
    double best = 1e300;
    std::uint64_t out = 0;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        out = azo ? decode_azo(input) : decode_lzma(input);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    const long peak = peak_kb();
    // Speed uses decimal megabytes: 200,000,000 bytes in 0.5 s prints 400.0 MB/s. Dividing KiB by
    // 1024 gives the MiB figures.
    std::printf("%s %s: in %zu bytes, out %llu bytes, %.1f MB/s of output, peak RSS %.1f MiB "
                "(%.1f MiB above the loaded input), crc %08x\n",
                argv[1], argv[2], input.size(), static_cast<unsigned long long>(out),
                double(out) / best / 1e6, double(peak) / 1024, double(peak - before) / 1024, unsigned(last_crc));
    return 0;
}
