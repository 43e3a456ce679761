// Password-protected ZIP writing through formats/zip's AES writer: the
// archive is created exclusively, each file's bytes are copied with the
// exact-size rule, and the file is flushed to disk before the answer.
// Workers seal the files (salt, key derivation, Deflate, AES) ahead of the
// one thread that writes the entries in input order, within a fixed budget;
// a large file is read on that thread in blocks that workers deflate side by
// side, each primed with the 32 KiB before it, and is sealed in order as it
// is written. This pool (WorkAhead's, which the core's plain writer shares)
// is the engine's only thread use outside the codecs.
#include "engine.hpp"
#include "output.hpp"
#include "zip/writer.hpp"

#include "WorkAhead.hpp"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace engine {

namespace {

// Inputs over this size get Zip64 fields, so their entries may pass 4 GiB.
constexpr std::uint64_t kLargeFile = 0xEFFFFFFF;
constexpr std::size_t kRead = 65536;
// Files declared above this size are deflated in blocks of kBlock bytes.
constexpr std::uint64_t kBlocksFrom = std::uint64_t{16} << 20;
constexpr std::size_t kBlock = std::size_t{1} << 20;

// Salt, verifier and authentication code, and Deflate's worst growth (a
// piece whose file holds more than declared fails after at most one buffer
// more).
std::size_t sealedAtMost(std::uint64_t n) {
    return WorkAhead::deflatedAtMost(static_cast<std::size_t>(std::min<std::uint64_t>(n, kBlocksFrom)));
}

// One run of work, in input order: a whole file sealed, or one block of a
// large file deflated.
struct Piece : WorkAhead::Piece {
    const Input* input = nullptr;
    // Written by the worker before `done`:
    std::optional<Failure> failure;
    std::exception_ptr thrown;
    std::uint64_t size = 0;  // plain bytes
};

// Thrown out of a piece the writer runs itself when writing its bytes failed.
struct Refused {
    Failure failure;
};

io::Error deflate_failed() { return io::Error::message(io::ErrorKind::Other, "deflate failed"); }

class Ahead {
public:
    Ahead(const std::vector<Input>& inputs, const std::string& password)
        : inputs(inputs),
          password(password),
          window(0, [this] { return next(); }, [this](Piece& p, WorkAhead::Deflater& s) { execute(p, s); }) {}

    Piece& front() { return window.front(); }

    using Write = std::function<Outcome<void>(std::span<std::uint8_t>)>;

    // Hands the front piece's bytes to `write` as they come, then gives its
    // failure, if any, so failures come in input order.
    Outcome<void> drain(Piece& p, const Write& write) {
        const WorkAhead::Sink sink = [&](std::span<std::uint8_t> bytes) {
            if (auto r = write(bytes); !r) throw Refused{std::move(r.error())};
        };
        try {
            window.drain(p, sink);
        } catch (Refused& refused) {
            return failed(std::move(refused.failure));
        }
        if (p.thrown) std::rethrow_exception(p.thrown);
        if (p.failure) return failed(std::move(*p.failure));
        return {};
    }

    void pop() { window.pop(); }

private:
    // Hands out the next file, or the next block of the large one being
    // read; false once every input is out.
    bool next() {
        if (source) {
            readBlock();
            return true;
        }
        while (at < inputs.size() && inputs[at].folder) ++at;
        if (at == inputs.size()) return false;
        const Input& in = inputs[at];
        if (in.size > kBlocksFrom) {
            auto opened = io::File::open_read(in.source);
            if (!opened) {
                fail(opened.error());
                return true;
            }
            source.emplace(std::move(*opened));
            left = in.size;
            return true;
        }
        auto p = std::make_unique<Piece>();
        p->input = &in;
        p->room = sealedAtMost(in.size);
        p->reserved = p->room;
        window.push(std::move(p));
        ++at;
        return true;
    }

    // Reads the large input's next block with the exact-size rule: short of
    // the declared size is UnexpectedEof, anything past it InvalidData.
    void readBlock() {
        std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<std::uint64_t>(left, kBlock)));
        for (std::size_t got = 0; got < block.size();) {
            auto n = source->read(std::span(block).subspan(got, std::min(kRead, block.size() - got)));
            if (!n) return fail(n.error());
            if (*n == 0) return fail(io::Error::kind(io::ErrorKind::UnexpectedEof));
            got += *n;
        }
        left -= block.size();
        bool last = left == 0;
        if (last) {
            std::array<std::uint8_t, 1> more;
            auto n = source->read(more);
            if (!n) return fail(n.error());
            if (*n > 0) return fail(io::Error::kind(io::ErrorKind::InvalidData));
        }
        auto p = std::make_unique<Piece>();
        p->input = &inputs[at];
        window.pushBlock(std::move(p), std::move(block), last);
        if (!last) return;
        source.reset();
        ++at;
    }

    // The input being handed out failed here: its piece carries the failure
    // to the writer.
    void fail(Failure failure) {
        auto p = std::make_unique<Piece>();
        p->input = &inputs[at];
        p->failure = std::move(failure);
        window.pushFailed(std::move(p));
    }

    // Runs a piece, keeping its failure for the writer.
    void execute(Piece& p, WorkAhead::Deflater& stream) {
        try {
            auto r = p.block ? deflateBlock(p, stream) : sealWhole(p);
            if (!r) p.failure = std::move(r.error());
        } catch (Refused& refused) {
            p.failure = std::move(refused.failure);
        } catch (const WorkAhead::Stopped&) {
        } catch (...) {
            p.thrown = std::current_exception();
        }
    }

    // Passes a file's bytes through its sealer to the writer as they come.
    struct Sink final : io::Writer {
        Ahead& ahead;
        Piece& piece;
        zipfmt::Sealer& sealer;
        Sink(Ahead& a, Piece& p, zipfmt::Sealer& s) : ahead(a), piece(p), sealer(s) {}
        io::Result<std::size_t> write(std::span<const std::uint8_t> bytes) override {
            auto n = sealer.write(bytes);
            if (n) ahead.window.emit(piece, sealer.take());
            return n;
        }
    };

    Outcome<void> sealWhole(Piece& p) {
        POCLET_TRY(zipfmt::Sealer sealer, zipfmt::Sealer::create(password));
        window.emit(p, sealer.take());
        POCLET_TRY(io::File file, io::File::open_read(p.input->source));
        Sink sink(*this, p, sealer);
        POCLET_TRY(copy_exact(file, sink, p.input->size));
        POCLET_TRY(sealer.finish());
        window.emit(p, sealer.take());
        p.size = sealer.uncompressed();
        return {};
    }

    // One block as a piece of the file's Deflate stream.
    Outcome<void> deflateBlock(Piece& p, WorkAhead::Deflater& s) {
        if (!s.start()) return failed(io::Error::kind(io::ErrorKind::OutOfMemory));
        if (!WorkAhead::deflateBlock(s, p, [&](std::vector<std::uint8_t> bytes) { window.emit(p, std::move(bytes)); }))
            return failed(deflate_failed());
        p.size = p.data.size();
        std::vector<std::uint8_t>().swap(p.data);
        return {};
    }

    const std::vector<Input>& inputs;
    const std::string& password;

    // The writer's thread only:
    std::size_t at = 0;  // the next input to hand out
    std::optional<io::File> source;  // the large input being read
    std::uint64_t left = 0;          // its declared bytes not yet read
    // Last, so that its workers are joined before what they use goes.
    WorkAhead::Window<Piece, WorkAhead::Deflater> window;
};

// Writes one file entry from its pieces: sealed by a worker, or deflated in
// blocks and sealed here, in order.
Outcome<void> pack_file(zipfmt::ZipWriter& writer, Ahead& ahead, const Input& input, const std::string& password) {
    Piece* p = &ahead.front();
    if (!p->block) {
        POCLET_TRY(writer.start_sealed(input.name, input.size > kLargeFile));
        POCLET_TRY(ahead.drain(*p, [&](std::span<std::uint8_t> bytes) -> Outcome<void> {
            POCLET_TRY(writer.write_sealed(bytes));
            return {};
        }));
        std::uint64_t size = p->size;
        ahead.pop();
        POCLET_TRY(writer.finish_sealed(size));
        return {};
    }
    POCLET_TRY(zipfmt::Sealer sealer, zipfmt::Sealer::create(password));
    POCLET_TRY(writer.start_sealed(input.name, input.size > kLargeFile));
    POCLET_TRY(writer.write_sealed(sealer.take()));
    const Ahead::Write seal = [&](std::span<std::uint8_t> bytes) -> Outcome<void> {
        POCLET_TRY(sealer.seal(bytes));
        POCLET_TRY(writer.write_sealed(sealer.take()));
        return {};
    };
    std::uint64_t size = 0;
    for (bool more = true; more; p = more ? &ahead.front() : nullptr) {
        POCLET_TRY(ahead.drain(*p, seal));
        size += p->size;
        more = !p->last;
        ahead.pop();
    }
    POCLET_TRY(sealer.finish(true));
    POCLET_TRY(writer.write_sealed(sealer.take()));
    POCLET_TRY(writer.finish_sealed(size));
    return {};
}

}  // namespace

Listing run_pack(const Request& request) {
    if (!request.has_password()) return word("password");
    const std::vector<Input>& inputs = *request.inputs;
    if (std::none_of(inputs.begin(), inputs.end(), [](const Input& in) { return !in.folder; })) return word("empty");

    POCLET_TRY(io::File file, io::File::open(request.path, O_RDWR | O_CREAT | O_EXCL, 0666));
    POCLET_TRY(zipfmt::ZipWriter writer, zipfmt::ZipWriter::create(file, *request.password));
    Ahead ahead(inputs, *request.password);
    for (const Input& input : inputs) {
        if (input.folder) {
            POCLET_TRY(writer.add_folder(input.name));
        } else {
            POCLET_TRY(pack_file(writer, ahead, input, *request.password));
        }
    }
    POCLET_TRY(writer.finish());
    POCLET_TRY(file.sync());
    POCLET_TRY(file.close());
    return std::vector<Item>{};
}

}  // namespace engine
