// Work done ahead of one writing thread, in the order it is written: pieces
// (whole entries, or blocks of a large file) that workers run while the
// writer empties the ones before them. What runs ahead is bounded in pieces
// and in bytes counted at their worst, so memory stays flat whatever the
// input; pieces are handed out in batches, so tiny entries do not each wake
// a worker, a thread is notified only when it is waiting, and a piece no
// worker has started is run by the writer itself rather than waited for.
// A large file's blocks are deflated side by side, each primed with the
// 32 KiB before it, into one Deflate stream. The piece contents, reading
// rules and failure values stay with each writer.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <sched.h>
#include <span>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace WorkAhead {

// What the work ahead of the writer may hold at once: bytes counted at their
// worst (a block's input and all it may deflate to, a whole entry's output),
// and pieces of work, so a tree of tiny files keeps no long queue either.
inline constexpr std::size_t kAheadBytes = std::size_t{96} << 20;
inline constexpr std::size_t kAheadPieces = 256;
inline constexpr std::size_t kBatch = 64;
inline constexpr std::size_t kDictionary = 32768;

// The most raw Deflate makes of n bytes, with room for a flush marker.
inline std::size_t deflatedAtMost(std::size_t n) { return n + n / 256 + 1024; }

inline unsigned processors() {
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return static_cast<unsigned>(std::clamp(CPU_COUNT(&set), 1, 64));
}

// Where the writer takes a piece's bytes; it may change them in place.
using Sink = std::function<void(std::span<std::uint8_t>)>;

// Thrown in a worker that waits for room when the writer has given up.
struct Stopped {};

// What the hand-over keeps of one run of work; each writer's piece derives
// from it and adds what it reads and how it fails. The worker fills `out`;
// the writer empties it.
struct Piece {
    bool block = false;
    bool last = true;                      // the entry's final piece
    std::vector<std::uint8_t> data;        // a block's bytes
    std::vector<std::uint8_t> dictionary;  // the 32 KiB before them
    std::size_t room = 0;                  // output held before the worker waits for the writer
    std::size_t reserved = 0;              // its share of kAheadBytes
    // Under the lock:
    std::deque<std::vector<std::uint8_t>> out;
    std::size_t held = 0;
    bool done = false;
    // Set when the writer runs the piece itself: where its bytes go.
    const Sink* direct = nullptr;
};

// A worker's raw Deflate stream (level 6, 32 KiB window) and output buffer,
// set up once and reset for each piece: a reset stream is the stream a fresh
// set-up makes.
struct Deflater {
    static constexpr std::size_t kOut = std::size_t{256} << 10;

    z_stream z{};
    bool open = false;
    std::unique_ptr<std::uint8_t[]> out = std::make_unique_for_overwrite<std::uint8_t[]>(kOut);

    Deflater() = default;
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    ~Deflater() {
        if (open) deflateEnd(&z);
    }

    bool start() {
        if (open) return deflateReset(&z) == Z_OK;
        open = deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        return open;
    }

    enum class Result { more, ended, failed };

    // Deflates what the stream holds with `flush`, handing every full or
    // partial buffer to `emit`; `ended` only with Z_FINISH.
    template <class Emit>
    Result drain(int flush, Emit&& emit) {
        for (;;) {
            z.next_out = out.get();
            z.avail_out = kOut;
            int r = deflate(&z, flush);
            if (r == Z_STREAM_ERROR) return Result::failed;
            std::size_t produced = kOut - z.avail_out;
            if (produced > 0) emit(std::vector<std::uint8_t>(out.get(), out.get() + produced));
            if (r == Z_STREAM_END) return Result::ended;
            if (produced == 0 || z.avail_out > 0) return Result::more;
        }
    }
};

// Deflates a block on a started stream as a piece of its entry's one stream:
// primed with the bytes before it, and ended on a byte boundary (a sync
// flush) so the next block's stream can follow it, or with the stream's end.
// False when zlib refuses it.
template <class Emit>
bool deflateBlock(Deflater& d, Piece& p, Emit&& emit) {
    if (!p.dictionary.empty() &&
        deflateSetDictionary(&d.z, p.dictionary.data(), static_cast<uInt>(p.dictionary.size())) != Z_OK)
        return false;
    d.z.next_in = p.data.data();
    d.z.avail_in = static_cast<uInt>(p.data.size());
    Deflater::Result r = d.drain(p.last ? Z_FINISH : Z_SYNC_FLUSH, emit);
    return r == Deflater::Result::ended || (r == Deflater::Result::more && !p.last);
}

// The pieces between the writer and the workers. `next` runs on the
// writer's thread while the window has room, pushing the next piece (or
// doing the next step towards one) and answering false once there is nothing
// more to hand out; `execute` runs one piece on a worker (or on the writer,
// its bytes then going straight to the writer's sink), emitting its bytes
// and keeping its failure in the piece. Workers start as pieces wait for
// them, up to `threads` (0: one per processor this process may run on), and
// are joined on destruction: declare the window after whatever `execute`
// uses, so that it goes first.
template <class P, class Stream>
class Window {
    static_assert(std::is_base_of_v<Piece, P>);

public:
    Window(unsigned threads, std::function<bool()> next, std::function<void(P&, Stream&)> execute)
        : most(threads ? threads : processors()), next(std::move(next)), execute(std::move(execute)) {}
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    ~Window() {
        {
            std::lock_guard<std::mutex> hold(lock);
            stopping = true;
        }
        queued.notify_all();
        room.notify_all();
        for (std::thread& t : workers) t.join();
    }

    // The next piece for the writer, once the work ahead is topped up (in
    // batches, so that tiny entries do not each wake a worker).
    P& front() {
        if (window.size() + kBatch <= kAheadPieces) {
            while (takesMore() && next()) {
            }
            publish();
        }
        return *window.front();
    }

    // Hands the front piece's bytes to `write` as they come; its failure is
    // then the caller's to give, so failures come in order. A piece no
    // worker has started yet runs here rather than being waited for.
    void drain(P& p, const Sink& write) {
        bool here;
        {
            std::lock_guard<std::mutex> hold(lock);
            here = !queue.empty() && queue.front() == &p;
            if (here) queue.pop_front();
        }
        if (here) {
            if (!own) own = std::make_unique<Stream>();
            p.direct = &write;
            execute(p, *own);
            return;
        }
        std::vector<std::uint8_t> bytes;
        while (take(p, bytes)) write(bytes);
    }

    void pop() {
        reserved -= window.front()->reserved;
        window.pop_front();
    }

    void push(std::unique_ptr<P> p) {
        reserved += p->reserved;
        P* work = p.get();
        window.push_back(std::move(p));
        if (work->done) return;
        fresh.push_back(work);
        // A block is worth a worker at once; whole entries go in batches.
        if (work->block || fresh.size() >= kBatch) publish();
    }

    // Pushes the next block of a large entry, primed with the end of the one
    // pushed before it (none for the entry's first).
    void pushBlock(std::unique_ptr<P> p, std::vector<std::uint8_t> bytes, bool last) {
        p->block = true;
        p->last = last;
        p->dictionary = std::move(tail);
        std::size_t keep = last ? 0 : std::min(bytes.size(), kDictionary);
        tail.assign(bytes.end() - static_cast<std::ptrdiff_t>(keep), bytes.end());
        p->room = deflatedAtMost(bytes.size());
        p->reserved = p->room + bytes.size();
        p->data = std::move(bytes);
        push(std::move(p));
    }

    // The entry being handed out failed here: its piece, already holding
    // the failure, carries it to the writer, and nothing after it is started.
    void pushFailed(std::unique_ptr<P> p) {
        p->done = true;
        push(std::move(p));
        broken = true;
    }

    // Hands bytes to the writer, first waiting while the piece holds its fill.
    void emit(P& p, std::vector<std::uint8_t> bytes) {
        if (bytes.empty()) return;
        if (p.direct) return (*p.direct)(bytes);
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
    bool takesMore() const { return !broken && window.size() < kAheadPieces && reserved < kAheadBytes; }

    // The front piece's next bytes, waiting for them; false once it has no more.
    bool take(P& p, std::vector<std::uint8_t>& bytes) {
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
        Stream stream;
        for (;;) {
            P* p;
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

    const unsigned most;
    const std::function<bool()> next;
    const std::function<void(P&, Stream&)> execute;

    // The writer's thread only:
    std::deque<std::unique_ptr<P>> window;
    std::size_t reserved = 0;
    bool broken = false;              // a piece failed before it ran: nothing after it is pushed
    std::vector<std::uint8_t> tail;   // the end of the last block pushed
    std::vector<P*> fresh;            // pushed, not yet queued
    std::unique_ptr<Stream> own;      // for the pieces the writer runs
    std::vector<std::thread> workers;

    std::mutex lock;
    std::condition_variable queued;  // work to take, or stopping
    std::condition_variable ready;   // a piece has bytes or is done
    std::condition_variable room;    // the writer took bytes, or stopping
    std::deque<P*> queue;
    std::size_t idle = 0;
    std::size_t waitingForRoom = 0;
    P* awaited = nullptr;  // the piece the writer waits for
    bool stopping = false;
};

}  // namespace WorkAhead
