// A byte source read on a thread of its own, a few buffers ahead of the
// caller, so that decoding (on that thread) and whatever the caller does with
// the bytes (checksums, writes) run at the same time. The caller sees the
// source's bytes and its end or failure at the same place in the stream as a
// direct read would show them; memory is the fixed set of buffers.
#pragma once

#include "io/io.hpp"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace io {

class ReadAhead final : public Reader {
public:
    // depth buffers of `size` bytes each; the thread starts on the first read.
    explicit ReadAhead(std::unique_ptr<Reader> inner, std::size_t size = 1 << 20, std::size_t depth = 4);
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    // Stops the thread after the read it is in, and waits for it.
    ~ReadAhead() override;

    // The source's bytes in order; after its end 0, after its failure that
    // failure, each from then on.
    Result<std::size_t> read(std::span<std::uint8_t> buffer) override;

private:
    struct Slot {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t length = 0;
    };

    void run();
    // Fills one slot from the source; false once the source has ended or failed.
    bool fill(Slot& slot);

    std::unique_ptr<Reader> inner_;
    std::size_t size_;
    std::vector<Slot> slots_;

    std::mutex lock_;
    std::condition_variable filled_;  // the thread published a slot or stopped
    std::condition_variable freed_;   // the caller gave a slot back, or asks the thread to stop
    std::uint64_t produced_ = 0;      // slots published, counted from the start
    std::uint64_t consumed_ = 0;      // slots given back
    bool stopping_ = false;
    bool done_ = false;  // the thread publishes nothing more
    std::optional<Error> failure_;  // the source's, after the last published byte

    // The caller's side: the slot being read out and how far.
    const Slot* current_ = nullptr;
    std::size_t at_ = 0;
    bool inline_ = false;  // no thread could be started: the caller reads the source itself
    std::thread thread_;
};

}  // namespace io
