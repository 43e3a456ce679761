// Password-protected ZIP writing through formats/zip's AES writer: the
// archive is created exclusively, each file's bytes are copied with the
// exact-size rule, and the file is flushed to disk before the answer.
// Workers seal the files (salt, key derivation, Deflate, AES) ahead of the
// one thread that writes the entries in input order, within a fixed budget;
// a large file is read on that thread in blocks that workers deflate side by
// side, each primed with the 32 KiB before it, and is sealed in order as it
// is written. This pool is the engine's only thread use outside the codecs.
#include "engine.hpp"
#include "output.hpp"
#include "zip/writer.hpp"

#include <fcntl.h>
#include <sched.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>

namespace engine {

namespace {

// Inputs over this size get Zip64 fields, so their entries may pass 4 GiB.
constexpr std::uint64_t kLargeFile = 0xEFFFFFFF;
constexpr std::size_t kRead = 65536;
// Files declared above this size are deflated in blocks of kBlock bytes.
constexpr std::uint64_t kBlocksFrom = std::uint64_t{16} << 20;
constexpr std::size_t kBlock = std::size_t{1} << 20;
constexpr std::size_t kDictionary = 32768;
// What the work ahead of the writer may hold (counted at its worst) and how
// many pieces of work (a piece whose file holds more than declared fails
// after at most one buffer more).
constexpr std::size_t kAheadBytes = std::size_t{96} << 20;
constexpr std::size_t kAheadPieces = 256;
constexpr std::size_t kBatch = 64;

// Salt, verifier and authentication code, and Deflate's worst growth.
std::size_t sealedAtMost(std::uint64_t n) {
    std::size_t m = static_cast<std::size_t>(std::min<std::uint64_t>(n, kBlocksFrom));
    return m + m / 256 + 1024;
}

// One run of work, in input order: a whole file sealed, or one block of a
// large file deflated.
struct Piece {
    const Input* input = nullptr;
    bool block = false;
    bool last = true;  // the input's final piece
    std::vector<std::uint8_t> data;        // a block's bytes
    std::vector<std::uint8_t> dictionary;  // the 32 KiB before them
    std::size_t room = 0;                  // bytes held before the worker waits for the writer
    std::size_t reserved = 0;              // its share of kAheadBytes
    // Under the lock:
    std::deque<std::vector<std::uint8_t>> out;
    std::size_t held = 0;
    bool done = false;
    // Set when the writer runs the piece itself: where its bytes go.
    const std::function<Outcome<void>(std::span<std::uint8_t>)>* direct = nullptr;
    // Written by the worker before `done`:
    std::optional<Failure> failure;
    std::exception_ptr thrown;
    std::uint64_t size = 0;  // plain bytes
};

// Thrown in a worker that waits for room when the writer has given up.
struct Stopped {};
// Thrown out of a piece the writer runs itself when writing its bytes failed.
struct Refused {
    Failure failure;
};

unsigned processors() {
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return static_cast<unsigned>(std::clamp(CPU_COUNT(&set), 1, 64));
}

// A worker's raw Deflate stream for blocks, reset for each one.
struct BlockStream {
    z_stream z{};
    bool open = false;
    std::vector<std::uint8_t> out = std::vector<std::uint8_t>(std::size_t{256} << 10);
    BlockStream() = default;
    BlockStream(const BlockStream&) = delete;
    BlockStream& operator=(const BlockStream&) = delete;
    ~BlockStream() {
        if (open) deflateEnd(&z);
    }
    bool start() {
        if (open) return deflateReset(&z) == Z_OK;
        open = deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        return open;
    }
};

io::Error deflate_failed() { return io::Error::message(io::ErrorKind::Other, "deflate failed"); }

class Ahead {
public:
    Ahead(const std::vector<Input>& inputs, const std::string& password)
        : inputs(inputs), password(password), most(processors()) {}
    Ahead(const Ahead&) = delete;
    Ahead& operator=(const Ahead&) = delete;

    ~Ahead() {
        {
            std::lock_guard<std::mutex> hold(lock);
            stopping = true;
        }
        queued.notify_all();
        room.notify_all();
        for (std::thread& t : workers) t.join();
    }

    Piece& front() {
        // Topped up in batches, so that tiny entries do not each wake a worker.
        if (window.size() + kBatch <= kAheadPieces) fill();
        return *window.front();
    }

    using Write = std::function<Outcome<void>(std::span<std::uint8_t>)>;

    // Hands the front piece's bytes to `write` as they come, then gives its
    // failure, if any, so failures come in input order. A piece no worker
    // has started yet runs here rather than being waited for.
    Outcome<void> drain(Piece& p, const Write& write) {
        bool here;
        {
            std::lock_guard<std::mutex> hold(lock);
            here = !queue.empty() && queue.front() == &p;
            if (here) queue.pop_front();
        }
        if (here) {
            if (!own) own = std::make_unique<BlockStream>();
            p.direct = &write;
            execute(p, *own);
        } else {
            std::vector<std::uint8_t> bytes;
            while (take(p, bytes)) POCLET_TRY(write(bytes));
        }
        if (p.thrown) std::rethrow_exception(p.thrown);
        if (p.failure) return failed(std::move(*p.failure));
        return {};
    }

    void pop() {
        reserved -= window.front()->reserved;
        window.pop_front();
    }

    // Hands bytes to the writer, first waiting while the piece holds its fill.
    void emit(Piece& p, std::vector<std::uint8_t> bytes) {
        if (bytes.empty()) return;
        if (p.direct) {
            if (auto r = (*p.direct)(bytes); !r) throw Refused{std::move(r.error())};
            return;
        }
        bool wake;
        {
            std::unique_lock<std::mutex> hold(lock);
            if (p.held >= p.room && !stopping) {
                ++waitingForRoom;
                room.wait(hold, [&] { return p.held < p.room || stopping; });
                --waitingForRoom;
            }
            if (stopping) throw Stopped{};
            p.held += bytes.size();
            p.out.push_back(std::move(bytes));
            wake = awaited == &p;
        }
        if (wake) ready.notify_one();
    }

private:
    // The front piece's next bytes, waiting for them; false once it has no more.
    bool take(Piece& p, std::vector<std::uint8_t>& bytes) {
        std::unique_lock<std::mutex> hold(lock);
        if (p.out.empty() && !p.done) {
            awaited = &p;
            ready.wait(hold, [&] { return !p.out.empty() || p.done; });
            awaited = nullptr;
        }
        if (p.out.empty()) return false;
        bytes = std::move(p.out.front());
        p.out.pop_front();
        p.held -= bytes.size();
        bool wake = waitingForRoom > 0;
        hold.unlock();
        if (wake) room.notify_all();
        return true;
    }

    bool full() const { return window.size() >= kAheadPieces || reserved >= kAheadBytes; }

    void fill() {
        topUp();
        publish();
    }

    void topUp() {
        while (!full() && !broken) {
            if (source) {
                readBlock();
                continue;
            }
            while (at < inputs.size() && inputs[at].folder) ++at;
            if (at == inputs.size()) return;
            const Input& in = inputs[at];
            if (in.size > kBlocksFrom) {
                auto opened = io::File::open_read(in.source);
                if (!opened) {
                    fail(opened.error());
                    continue;
                }
                source.emplace(std::move(*opened));
                left = in.size;
                continue;
            }
            auto p = std::make_unique<Piece>();
            p->input = &in;
            p->room = sealedAtMost(in.size);
            p->reserved = p->room;
            push(std::move(p));
            ++at;
        }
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
        std::vector<std::uint8_t> dictionary = std::move(tail);
        std::size_t keep = std::min(block.size(), kDictionary);
        tail.assign(block.end() - static_cast<std::ptrdiff_t>(keep), block.end());
        auto p = std::make_unique<Piece>();
        p->input = &inputs[at];
        p->block = true;
        p->last = last;
        p->dictionary = std::move(dictionary);
        p->room = sealedAtMost(block.size());
        p->reserved = p->room + block.size();
        p->data = std::move(block);
        push(std::move(p));
        if (!last) return;
        source.reset();
        tail.clear();
        ++at;
    }

    // The input being handed out failed here: its piece carries the failure
    // to the writer, and nothing after it is started.
    void fail(Failure failure) {
        auto p = std::make_unique<Piece>();
        p->input = &inputs[at];
        p->failure = std::move(failure);
        p->done = true;
        push(std::move(p));
        broken = true;
    }

    void push(std::unique_ptr<Piece> p) {
        reserved += p->reserved;
        Piece* work = p.get();
        window.push_back(std::move(p));
        if (work->done) return;
        fresh.push_back(work);
        // A block is worth a worker at once; whole entries go in batches.
        if (work->block || fresh.size() >= kBatch) publish();
    }

    // Queues what was pushed since the last time, waking as many idle
    // workers as there are new pieces and starting more while allowed.
    void publish() {
        if (fresh.empty()) return;
        std::size_t wake, start;
        {
            std::lock_guard<std::mutex> hold(lock);
            queue.insert(queue.end(), fresh.begin(), fresh.end());
            wake = std::min(idle, fresh.size());
            std::size_t unclaimed = queue.size() > idle ? queue.size() - idle : 0;
            start = std::min<std::size_t>(unclaimed, most - workers.size());
        }
        fresh.clear();
        for (; start > 0; --start) {
            try {
                workers.emplace_back([this] { run(); });
            } catch (const std::system_error&) {
                // The workers there are take these pieces too; with none, nothing would.
                if (workers.empty()) throw;
                break;
            }
        }
        for (; wake > 0; --wake) queued.notify_one();
    }

    void run() {
        BlockStream stream;
        for (;;) {
            Piece* p;
            {
                std::unique_lock<std::mutex> hold(lock);
                ++idle;
                queued.wait(hold, [&] { return !queue.empty() || stopping; });
                --idle;
                if (stopping) return;
                p = queue.front();
                queue.pop_front();
            }
            execute(*p, stream);
            bool wake;
            {
                std::lock_guard<std::mutex> hold(lock);
                p->done = true;
                wake = awaited == p;
            }
            if (wake) ready.notify_one();
        }
    }

    // Runs a piece, keeping its failure for the writer.
    void execute(Piece& p, BlockStream& stream) {
        try {
            auto r = p.block ? deflateBlock(p, stream) : sealWhole(p);
            if (!r) p.failure = std::move(r.error());
        } catch (Refused& refused) {
            p.failure = std::move(refused.failure);
        } catch (const Stopped&) {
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
            if (n) ahead.emit(piece, sealer.take());
            return n;
        }
    };

    Outcome<void> sealWhole(Piece& p) {
        POCLET_TRY(zipfmt::Sealer sealer, zipfmt::Sealer::create(password));
        emit(p, sealer.take());
        POCLET_TRY(io::File file, io::File::open_read(p.input->source));
        Sink sink(*this, p, sealer);
        POCLET_TRY(copy_exact(file, sink, p.input->size));
        POCLET_TRY(sealer.finish());
        emit(p, sealer.take());
        p.size = sealer.uncompressed();
        return {};
    }

    // One block as a piece of the file's Deflate stream: primed with the
    // bytes before it and ended on a byte boundary (a sync flush) for the
    // next block to follow, or with the stream's end.
    Outcome<void> deflateBlock(Piece& p, BlockStream& s) {
        if (!s.start()) return failed(io::Error::kind(io::ErrorKind::OutOfMemory));
        if (!p.dictionary.empty() &&
            deflateSetDictionary(&s.z, p.dictionary.data(), static_cast<uInt>(p.dictionary.size())) != Z_OK)
            return failed(deflate_failed());
        s.z.next_in = p.data.data();
        s.z.avail_in = static_cast<uInt>(p.data.size());
        const int flush = p.last ? Z_FINISH : Z_SYNC_FLUSH;
        for (;;) {
            s.z.next_out = s.out.data();
            s.z.avail_out = static_cast<uInt>(s.out.size());
            int rc = deflate(&s.z, flush);
            if (rc == Z_STREAM_ERROR) return failed(deflate_failed());
            std::size_t produced = s.out.size() - s.z.avail_out;
            emit(p, std::vector<std::uint8_t>(s.out.begin(), s.out.begin() + static_cast<std::ptrdiff_t>(produced)));
            if (rc == Z_STREAM_END || (!p.last && s.z.avail_out != 0)) break;
        }
        p.size = p.data.size();
        std::vector<std::uint8_t>().swap(p.data);
        return {};
    }

    const std::vector<Input>& inputs;
    const std::string& password;
    const unsigned most;

    // The writer's thread only:
    std::deque<std::unique_ptr<Piece>> window;
    std::size_t reserved = 0;
    std::size_t at = 0;  // the next input to hand out
    bool broken = false;  // an input failed: nothing after it is handed out
    std::optional<io::File> source;  // the large input being read
    std::uint64_t left = 0;          // its declared bytes not yet read
    std::vector<std::uint8_t> tail;
    std::vector<Piece*> fresh;  // pushed, not yet queued
    std::unique_ptr<BlockStream> own;  // for the pieces the writer runs
    std::vector<std::thread> workers;

    std::mutex lock;
    std::condition_variable queued;  // work to take, or stopping
    std::condition_variable ready;   // a piece has bytes or is done
    std::condition_variable room;    // the writer took bytes, or stopping
    std::deque<Piece*> queue;
    std::size_t idle = 0;
    std::size_t waitingForRoom = 0;
    Piece* awaited = nullptr;  // the piece the writer waits for
    bool stopping = false;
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
