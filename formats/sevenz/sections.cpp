// A folder's LZMA2 data that restart with a fresh dictionary now and then
// (as multi-threaded compressors write them) decode as independent
// sections, several at once. Each job takes the entries whose data begin in
// its run of sections and decodes from the run's start, dropping the bytes
// before its first entry (the tail of the previous job's last entry, which
// that job decodes itself), so no job waits for another and nothing is held
// back in memory: the entries go straight to the callback.
#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

#include "codec/decoder.hpp"
#include "io/read_ahead.hpp"
#include "sevenz/internal.hpp"

namespace sevenz::detail {

namespace {

// Folders smaller than this decode in order: threads would cost more than they save.
constexpr std::uint64_t kSectionsFrom = std::uint64_t{8} << 20;
// Sections are joined into jobs of at least this many bytes, so that tiny
// sections do not each pay for a decoder of their own.
constexpr std::uint64_t kJobFrom = std::uint64_t{4} << 20;
// The windows of the decoders running at once, when there are several.
constexpr std::uint64_t kWindowsBudget = std::uint64_t{128} << 20;
// A job this large decodes a few buffers ahead of its callback.
constexpr std::uint64_t kJobReadAheadFrom = std::uint64_t{1} << 20;

// Reads and drops `count` bytes of a folder's data.
io::Result<void> skip(io::Reader& reader, std::uint64_t count, std::span<std::uint8_t> scratch) {
    while (count > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count, scratch.size()));
        POCLET_TRY(const std::size_t n, reader.read(scratch.first(want)));
        POCLET_CHECK(n != 0, folder_ends_early());
        count -= n;
    }
    return {};
}

struct Job {
    std::size_t section = 0;  // the first section it decodes
    std::uint64_t start = 0;  // where its first entry's data begin
    std::uint64_t end = 0;    // where its last entry's data end
    std::size_t first = 0;    // its entries, positions in the entry list
    std::size_t last = 0;
    // Its outcome: the failing entry, or the CRC of its entries' bytes.
    std::optional<Error> failure;
    std::size_t failed_at = 0;
    std::uint32_t crc = 0;
};

class EmptyData final : public io::Reader {
public:
    io::Result<std::size_t> read(std::span<std::uint8_t>) override { return 0; }
};

}  // namespace

std::optional<Result<void>> walk_sections(const ArchiveData& data, std::size_t f, std::size_t first,
                                          std::size_t last, const Archive::Callback& callback, unsigned threads) {
    const StreamsInfo& streams = data.header.streams;
    const Folder& folder = streams.folders[f];
    if (folder.unpack_size() < kSectionsFrom || data.encrypted[f]) return std::nullopt;
    const auto packs = folder_packs(streams, data.packs, f);
    const std::vector<Section> sections = folder_sections(data.source, folder, packs);
    if (sections.size() < 2) return std::nullopt;

    // Each job: a run of sections and the entries whose data begin in it
    // (with the entries without data among them).
    const std::vector<Entry>& entries = data.header.entries;
    std::vector<Job> jobs;
    std::uint64_t at = 0, run_end = 0;
    std::size_t s = 0;
    for (std::size_t i = first; i <= last; ++i) {
        const Entry& entry = entries[i];
        if (entry.has_stream) {
            while (s + 1 < sections.size() && sections[s + 1].offset <= at) ++s;
            if (jobs.empty() || at >= run_end) {
                std::size_t end = s;
                std::uint64_t span = 0;
                do span += sections[end++].size;
                while (end < sections.size() && span < kJobFrom);
                run_end = end < sections.size() ? sections[end].offset : UINT64_MAX;
                Job job;
                job.section = s;
                job.start = at;
                job.first = i;
                jobs.push_back(std::move(job));
            }
            at += entry.size;
            jobs.back().end = at;
        }
        jobs.back().last = i;
    }
    std::uint64_t window = 0;
    for (const Section& section : sections) window = std::max(window, section_window(folder, section));
    const std::size_t fit = static_cast<std::size_t>(std::max<std::uint64_t>(1, kWindowsBudget / std::max<std::uint64_t>(window, 1)));
    const std::size_t workers = std::min({static_cast<std::size_t>(threads), jobs.size(), fit});
    if (workers < 2) return std::nullopt;

    const bool check_folder = folder.crc.has_value() && streams.substreams[f] > 1;
    std::atomic<std::size_t> next_job = 0;
    // The first entry known to fail: later ones need not be handed out.
    std::atomic<std::size_t> first_failure = SIZE_MAX;
    const auto failed = [&](Job& job, std::size_t i, Error error) {
        job.failure = std::move(error);
        job.failed_at = i;
        std::size_t seen = first_failure.load();
        while (i < seen && !first_failure.compare_exchange_weak(seen, i)) {
        }
    };
    const auto run = [&](Job& job, std::vector<std::uint8_t>& scratch) {
        std::unique_ptr<io::Reader> reader = make_sections_reader(data.source, folder, packs, sections, job.section, job.end);
        if (job.end - sections[job.section].offset >= kJobReadAheadFrom)
            reader = std::make_unique<io::ReadAhead>(std::move(reader));
        if (scratch.empty()) scratch.resize(64 * 1024);
        // The bytes before the first entry belong to the job before; its
        // decoder meets any fault in them first.
        if (auto skipped = skip(*reader, job.start - sections[job.section].offset, scratch); !skipped)
            return failed(job, job.first, Error::io(skipped.error(), "decoding folder " + std::to_string(f)));
        for (std::size_t i = job.first; i <= job.last; ++i) {
            if (first_failure.load() < i) return;
            const Entry& entry = entries[i];
            EmptyData empty;
            auto done = entry.has_stream
                            ? walk_entry(callback, entry, *reader, false, f, check_folder ? &job.crc : nullptr, scratch)
                            : callback(entry, empty);
            if (!done) return failed(job, i, std::move(done.error()));
        }
    };
    std::exception_ptr thrown;
    std::atomic<bool> any_thrown = false;
    const auto work = [&] {
        std::vector<std::uint8_t> scratch;
        try {
            for (std::size_t j; (j = next_job++) < jobs.size();)
                if (first_failure.load() >= jobs[j].first && !any_thrown.load()) run(jobs[j], scratch);
        } catch (...) {
            // Handed to the caller's thread, as the walk in order would throw it there.
            if (!any_thrown.exchange(true)) thrown = std::current_exception();
        }
    };
    std::vector<std::thread> pool;
    for (std::size_t k = 1; k < workers; ++k) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer threads: the jobs still all run, in order
        }
    }
    work();
    for (std::thread& t : pool) t.join();
    if (thrown) std::rethrow_exception(thrown);

    const Job* failing = nullptr;
    for (const Job& job : jobs)
        if (job.failure && (!failing || job.failed_at < failing->failed_at)) failing = &job;
    if (failing) return Result<void>(fail(*failing->failure));
    if (check_folder) {
        std::uint32_t crc = 0;
        for (const Job& job : jobs) crc = codec::crc32_combine(crc, job.crc, job.end - job.start);
        POCLET_CHECK(crc == *folder.crc, crc_failed(false));
    }
    return Result<void>();
}

}  // namespace sevenz::detail
