// The read-ahead thread and its hand-over. Slots form a ring: the thread
// fills slot `produced` once the caller has given it back, the caller reads
// slot `consumed` once the thread has published it; the lock is taken only
// to move those two counters, never while bytes are decoded or copied.
#include "io/read_ahead.hpp"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace io {

ReadAhead::ReadAhead(std::unique_ptr<Reader> inner, std::size_t size, std::size_t depth)
    : inner_(std::move(inner)), size_(std::max<std::size_t>(size, 1)), slots_(std::max<std::size_t>(depth, 1)) {}

ReadAhead::~ReadAhead() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    freed_.notify_one();
    thread_.join();
}

bool ReadAhead::fill(Slot& slot) {
    // Allocated on first use, so a short source costs one buffer.
    if (!slot.bytes) slot.bytes.reset(new std::uint8_t[size_]);
    slot.length = 0;
    while (slot.length < size_) {
        auto n = inner_->read(std::span(slot.bytes.get() + slot.length, size_ - slot.length));
        if (!n) {
            std::lock_guard guard(lock_);
            failure_ = n.error();
            return false;
        }
        if (*n == 0) return false;
        slot.length += *n;
    }
    return true;
}

void ReadAhead::run() {
    for (std::uint64_t next = 0;; ++next) {
        {
            std::unique_lock guard(lock_);
            freed_.wait(guard, [&] { return stopping_ || next - consumed_ < slots_.size(); });
            if (stopping_) return;
        }
        Slot& slot = slots_[next % slots_.size()];
        const bool more = fill(slot);
        {
            std::lock_guard guard(lock_);
            if (slot.length > 0) ++produced_;
            done_ = !more;
        }
        filled_.notify_one();
        if (!more) return;
    }
}

Result<std::size_t> ReadAhead::read(std::span<std::uint8_t> buffer) {
    if (buffer.empty()) return 0;
    if (inline_) {
        if (failure_) return fail(*failure_);
        if (done_) return 0;
        auto n = inner_->read(buffer);
        if (!n) failure_ = n.error();
        else if (*n == 0) done_ = true;
        return n;
    }
    if (!current_) {
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread(&ReadAhead::run, this);
            } catch (const std::system_error&) {
                // No thread to be had: read in place, the same bytes in the same order.
                inline_ = true;
                return read(buffer);
            }
        }
        std::unique_lock guard(lock_);
        filled_.wait(guard, [&] { return produced_ > consumed_ || done_; });
        if (produced_ == consumed_) {
            if (failure_) return fail(*failure_);
            return 0;
        }
        current_ = &slots_[consumed_ % slots_.size()];
        at_ = 0;
    }
    const std::size_t n = std::min(buffer.size(), current_->length - at_);
    std::memcpy(buffer.data(), current_->bytes.get() + at_, n);
    at_ += n;
    if (at_ == current_->length) {
        current_ = nullptr;
        {
            std::lock_guard guard(lock_);
            ++consumed_;
        }
        freed_.notify_one();
    }
    return n;
}

}  // namespace io
