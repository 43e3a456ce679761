// PPMd variant H decoder with 7z's range coder. Correctness rests on
// replaying the encoder's model exactly: the same 12-byte units, the same
// sub-allocator (free lists, gluing, the text area shared with the units) and
// so the same moment at which memory runs out and the model restarts. Speed
// comes from keeping the whole model, the range decoder and the input buffer
// in one object whose per-symbol path has no virtual call and no allocation.
#include "ppmd.hpp"

#include "codec/memory.hpp"
#include "io/try.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace sevenz {
namespace {

constexpr unsigned kMinOrder = 2;
constexpr unsigned kMaxOrder = 64;
constexpr std::uint32_t kMinMemSize = 1u << 11;
constexpr std::uint32_t kMaxMemSize = 0xFFFFFFFFu - 12 * 3;

constexpr unsigned kNumIndexes = 38;
constexpr std::uint32_t kUnitSize = 12;
constexpr unsigned kMaxFreq = 124;
constexpr unsigned kIntBits = 7;
constexpr unsigned kPeriodBits = 7;
constexpr unsigned kBinScale = 1u << (kIntBits + kPeriodBits);
constexpr std::uint32_t kTopValue = 1u << 24;

constexpr std::uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};
constexpr std::uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

// One symbol of a context: 6 bytes, two to a unit. The successor is split in
// halves because states sit on 2-byte boundaries.
struct State {
    std::uint8_t symbol;
    std::uint8_t freq;
    std::uint16_t successor_lo;
    std::uint16_t successor_hi;
};

// A context is one unit. With a single symbol its state lives in place of
// summ_freq and stats (see one_state).
struct Context {
    std::uint16_t num_stats;
    std::uint16_t summ_freq;
    std::uint32_t stats;
    std::uint32_t suffix;
};

struct See {
    std::uint16_t summ;
    std::uint8_t shift;
    std::uint8_t count;
};

// A free block while blocks are glued; stamp 0 marks it free, since every
// unit in use starts with a non-zero 16-bit value (a symbol count or a
// state's non-zero frequency).
struct Node {
    std::uint16_t stamp;
    std::uint16_t nu;
    std::uint32_t next;
    std::uint32_t prev;
};

static_assert(sizeof(State) == 6 && sizeof(Context) == kUnitSize && sizeof(Node) == kUnitSize);

struct Tables {
    std::uint8_t indx2units[kNumIndexes];
    std::uint8_t units2indx[128];
    std::uint8_t ns2indx[256];
    std::uint8_t ns2bsindx[256];
    std::uint8_t hb2flag[256];

    constexpr Tables() : indx2units(), units2indx(), ns2indx(), ns2bsindx(), hb2flag() {
        unsigned k = 0;
        for (unsigned i = 0; i < kNumIndexes; i++) {
            unsigned step = i >= 12 ? 4 : (i >> 2) + 1;
            do {
                units2indx[k++] = static_cast<std::uint8_t>(i);
            } while (--step);
            indx2units[i] = static_cast<std::uint8_t>(k);
        }
        ns2bsindx[0] = 0 << 1;
        ns2bsindx[1] = 1 << 1;
        for (unsigned i = 2; i < 11; i++) ns2bsindx[i] = 2 << 1;
        for (unsigned i = 11; i < 256; i++) ns2bsindx[i] = 3 << 1;
        unsigned i = 0;
        for (; i < 3; i++) ns2indx[i] = static_cast<std::uint8_t>(i);
        for (unsigned m = i, step = 1; i < 256; i++) {
            ns2indx[i] = static_cast<std::uint8_t>(m);
            if (--step == 0) step = ++m - 2;
        }
        for (unsigned j = 0; j < 256; j++) hb2flag[j] = j < 0x40 ? 0 : 8;
    }
};

constexpr Tables kTables;

inline unsigned i2u(unsigned indx) { return kTables.indx2units[indx]; }
inline unsigned u2i(unsigned nu) { return kTables.units2indx[nu - 1]; }
inline std::uint32_t u2b(unsigned nu) { return nu * kUnitSize; }

inline io::Error data_error(const char* what) { return io::Error::message(io::ErrorKind::InvalidData, what); }

class PpmdReader final : public io::Reader {
public:
    PpmdReader(PpmdProps props, std::unique_ptr<io::Reader> packed, std::uint64_t unpack_size)
        : props_(props), packed_(std::move(packed)), remaining_(unpack_size) {}

    io::Result<std::size_t> read(std::span<std::uint8_t> buffer) override;

private:
    // One read's decoding; read() keeps its failure for every later call.
    io::Result<std::size_t> decode(std::span<std::uint8_t> buffer);

    // ---- input and range decoder ----
    io::Result<void> start();
    std::uint8_t refill();
    std::uint8_t next_byte() {
        if (in_pos_ != in_end_) [[likely]]
            return *in_pos_++;
        return refill();
    }
    void normalize() {
        if (range_ < kTopValue) {
            code_ = (code_ << 8) | next_byte();
            range_ <<= 8;
            if (range_ < kTopValue) {
                code_ = (code_ << 8) | next_byte();
                range_ <<= 8;
            }
        }
    }
    std::uint32_t threshold(std::uint32_t total) { return code_ / (range_ /= total); }
    void decode(std::uint32_t start, std::uint32_t size) {
        code_ -= start * range_;
        range_ *= size;
        normalize();
    }
    unsigned decode_bit(std::uint32_t size0) {
        std::uint32_t bound = (range_ >> (kIntBits + kPeriodBits)) * size0;
        unsigned bit;
        if (code_ < bound) {
            range_ = bound;
            bit = 0;
        } else {
            code_ -= bound;
            range_ -= bound;
            bit = 1;
        }
        normalize();
        return bit;
    }

    // ---- memory ----
    std::uint32_t ref(const void* p) const {
        return static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(p) - base_);
    }
    Context* ctx(std::uint32_t r) const { return reinterpret_cast<Context*>(base_ + r); }
    State* states(std::uint32_t r) const { return reinterpret_cast<State*>(base_ + r); }
    Node* node(std::uint32_t r) const { return reinterpret_cast<Node*>(base_ + r); }
    static State* one_state(Context* c) { return reinterpret_cast<State*>(&c->summ_freq); }
    static std::uint32_t successor(const State* s) {
        return s->successor_lo | (static_cast<std::uint32_t>(s->successor_hi) << 16);
    }
    static void set_successor(State* s, std::uint32_t v) {
        s->successor_lo = static_cast<std::uint16_t>(v);
        s->successor_hi = static_cast<std::uint16_t>(v >> 16);
    }

    void insert_node(void* p, unsigned indx) {
        *static_cast<std::uint32_t*>(p) = free_list_[indx];
        free_list_[indx] = ref(p);
    }
    void* remove_node(unsigned indx) {
        auto* p = reinterpret_cast<std::uint32_t*>(base_ + free_list_[indx]);
        free_list_[indx] = *p;
        return p;
    }
    void split_block(void* ptr, unsigned old_indx, unsigned new_indx);
    void glue_free_blocks();
    void* alloc_units_rare(unsigned indx);
    void* alloc_units(unsigned indx);
    void* shrink_units(void* old_ptr, unsigned old_nu, unsigned new_nu);

    // ---- model ----
    void restart_model();
    Context* create_successors(bool skip, State* suffix_state);
    void update_model();
    void rescale();
    // The next context is a likely cache miss; start loading it while the
    // range decoder and the frequencies are updated.
    void prefetch_successor(const State* s) const { __builtin_prefetch(base_ + successor(s)); }
    void next_context() {
        Context* c = ctx(successor(found_));
        if (order_fall_ == 0 && reinterpret_cast<std::uint8_t*>(c) > text_)
            min_context_ = max_context_ = c;
        else
            update_model();
    }
    void update1();
    void update1_0();
    void update_bin();
    void update2();
    See* make_esc_freq(unsigned num_masked, std::uint32_t* esc_freq);
    int decode_symbol();

    PpmdProps props_;
    std::unique_ptr<io::Reader> packed_;
    std::uint64_t remaining_;
    bool started_ = false;
    std::optional<io::Error> error_;

    std::unique_ptr<std::uint8_t[]> in_buf_;
    const std::uint8_t* in_pos_ = nullptr;
    const std::uint8_t* in_end_ = nullptr;
    bool in_failed_ = false;  // the packed data ran out or could not be read
    std::uint32_t range_ = 0;
    std::uint32_t code_ = 0;

    codec::Block arena_;
    std::uint8_t* base_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t align_offset_ = 0;
    Context* min_context_ = nullptr;
    Context* max_context_ = nullptr;
    State* found_ = nullptr;
    unsigned order_fall_ = 0;
    unsigned init_esc_ = 0;
    unsigned prev_success_ = 0;
    unsigned max_order_ = 0;
    unsigned hi_bits_flag_ = 0;
    std::int32_t run_length_ = 0;
    std::int32_t init_rl_ = 0;
    std::uint8_t* text_ = nullptr;
    std::uint8_t* units_start_ = nullptr;
    std::uint8_t* lo_unit_ = nullptr;
    std::uint8_t* hi_unit_ = nullptr;
    unsigned glue_count_ = 0;
    std::uint32_t free_list_[kNumIndexes] = {};
    See dummy_see_ = {};
    See see_[25][16] = {};
    std::uint16_t bin_summ_[128][64] = {};
    std::uint8_t char_mask_[256] = {};
};

constexpr std::size_t kInputBuffer = 1 << 16;

io::Result<void> PpmdReader::start() {
    started_ = true;
    // make_ppmd_reader may be handed properties that never went through the parser.
    POCLET_CHECK(props_.order >= kMinOrder && props_.order <= kMaxOrder && props_.mem_size >= kMinMemSize &&
                     props_.mem_size <= kMaxMemSize,
                 data_error("PPMd properties are invalid"));
    size_ = props_.mem_size;
    align_offset_ = 4 - (size_ & 3);
    // One unit past the end holds the list head while free blocks are glued.
    // Untouched pages stay unmapped, so a large model costs only what it uses.
    arena_ = codec::Block(std::size_t{align_offset_} + size_ + kUnitSize);
    if (!arena_) return io::fail(io::Error::kind(io::ErrorKind::OutOfMemory));
    base_ = reinterpret_cast<std::uint8_t*>(arena_.data());
    in_buf_.reset(new std::uint8_t[kInputBuffer]);
    in_pos_ = in_end_ = in_buf_.get();

    max_order_ = props_.order;
    restart_model();
    dummy_see_.shift = kPeriodBits;
    dummy_see_.summ = 0;
    dummy_see_.count = 64;

    code_ = 0;
    range_ = 0xFFFFFFFF;
    const std::uint8_t first = next_byte();  // the encoder always writes 0 first
    POCLET_CHECK(first == 0, data_error("PPMd data is damaged"));
    for (int i = 0; i < 4; i++) code_ = (code_ << 8) | next_byte();
    if (error_) return io::fail(*error_);
    POCLET_CHECK(!in_failed_, data_error("PPMd data is truncated"));
    POCLET_CHECK(code_ != 0xFFFFFFFF, data_error("PPMd data is damaged"));
    return {};
}

// Past the end of the packed data the decoder sees zeros; reaching there is
// itself damage, since the encoder's flush covers every byte it needs.
std::uint8_t PpmdReader::refill() {
    if (in_failed_) return 0;
    auto got = packed_->read(std::span<std::uint8_t>(in_buf_.get(), kInputBuffer));
    if (!got || *got == 0) {
        if (!got) error_ = got.error();
        in_failed_ = true;
        in_pos_ = in_end_ = in_buf_.get();
        return 0;
    }
    in_pos_ = in_buf_.get();
    in_end_ = in_pos_ + *got;
    return *in_pos_++;
}

io::Result<std::size_t> PpmdReader::read(std::span<std::uint8_t> buffer) {
    if (error_) return io::fail(*error_);
    auto r = decode(buffer);
    if (!r) error_ = r.error();
    return r;
}

io::Result<std::size_t> PpmdReader::decode(std::span<std::uint8_t> buffer) {
    if (remaining_ == 0 || buffer.empty()) return 0;
    if (!started_) POCLET_TRY(start());
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), remaining_));
    std::uint8_t* out = buffer.data();
    for (std::size_t i = 0; i < n; i++) {
        int symbol = decode_symbol();
        if (symbol < 0 || in_failed_) [[unlikely]] {
            if (error_) return io::fail(*error_);  // the packed stream's own failure, met by refill()
            POCLET_CHECK(!in_failed_, data_error("PPMd data is truncated"));
            POCLET_CHECK(symbol != -1, data_error("PPMd data ends before its stated size"));
            POCLET_CHECK(symbol >= 0, data_error("PPMd data is damaged"));
        }
        out[i] = static_cast<std::uint8_t>(symbol);
    }
    remaining_ -= n;
    return n;
}

// ---------------------------------------------------------------------------
// Sub-allocator

void PpmdReader::split_block(void* ptr, unsigned old_indx, unsigned new_indx) {
    unsigned nu = i2u(old_indx) - i2u(new_indx);
    auto* p = static_cast<std::uint8_t*>(ptr) + u2b(i2u(new_indx));
    unsigned i = u2i(nu);
    if (i2u(i) != nu) {
        unsigned k = i2u(--i);
        insert_node(p + u2b(k), nu - k - 1);
    }
    insert_node(p, i);
}

// Joins neighbouring free blocks into larger ones and refills the lists. The
// list is walked and refilled in the encoder's order, because which block a
// later allocation gets decides when memory runs out.
void PpmdReader::glue_free_blocks() {
    const std::uint32_t head = align_offset_ + size_;
    std::uint32_t n = head;

    glue_count_ = 255;

    // Chain every free block into one doubly linked list.
    for (unsigned i = 0; i < kNumIndexes; i++) {
        auto nu = static_cast<std::uint16_t>(i2u(i));
        std::uint32_t next = free_list_[i];
        free_list_[i] = 0;
        while (next != 0) {
            Node* nd = node(next);
            nd->next = n;
            node(n)->prev = next;
            n = next;
            next = *reinterpret_cast<const std::uint32_t*>(nd);
            nd->stamp = 0;
            nd->nu = nu;
        }
    }
    node(head)->stamp = 1;
    node(head)->next = n;
    node(n)->prev = head;
    if (lo_unit_ != hi_unit_) reinterpret_cast<Node*>(lo_unit_)->stamp = 1;

    // Absorb each block's free right-hand neighbours.
    while (n != head) {
        Node* nd = node(n);
        std::uint32_t nu = nd->nu;
        for (;;) {
            Node* nd2 = nd + nu;
            nu += nd2->nu;
            if (nd2->stamp != 0 || nu >= 0x10000) break;
            node(nd2->prev)->next = nd2->next;
            node(nd2->next)->prev = nd2->prev;
            nd->nu = static_cast<std::uint16_t>(nu);
        }
        n = nd->next;
    }

    // Hand the glued blocks back to the lists, in pieces the lists hold.
    for (n = node(head)->next; n != head;) {
        Node* nd = node(n);
        std::uint32_t next = nd->next;
        unsigned nu = nd->nu;
        for (; nu > 128; nu -= 128, nd += 128) insert_node(nd, kNumIndexes - 1);
        unsigned i = u2i(nu);
        if (i2u(i) != nu) {
            unsigned k = i2u(--i);
            insert_node(nd + k, nu - k - 1);
        }
        insert_node(nd, i);
        n = next;
    }
}

void* PpmdReader::alloc_units_rare(unsigned indx) {
    if (glue_count_ == 0) {
        glue_free_blocks();
        if (free_list_[indx] != 0) return remove_node(indx);
    }
    unsigned i = indx;
    do {
        if (++i == kNumIndexes) {
            std::uint32_t num_bytes = u2b(i2u(indx));
            glue_count_--;
            if (static_cast<std::uint32_t>(units_start_ - text_) > num_bytes) return units_start_ -= num_bytes;
            return nullptr;
        }
    } while (free_list_[i] == 0);
    void* block = remove_node(i);
    split_block(block, i, indx);
    return block;
}

void* PpmdReader::alloc_units(unsigned indx) {
    if (free_list_[indx] != 0) return remove_node(indx);
    std::uint32_t num_bytes = u2b(i2u(indx));
    if (num_bytes <= static_cast<std::uint32_t>(hi_unit_ - lo_unit_)) {
        void* block = lo_unit_;
        lo_unit_ += num_bytes;
        return block;
    }
    return alloc_units_rare(indx);
}

void* PpmdReader::shrink_units(void* old_ptr, unsigned old_nu, unsigned new_nu) {
    unsigned i0 = u2i(old_nu);
    unsigned i1 = u2i(new_nu);
    if (i0 == i1) return old_ptr;
    if (free_list_[i1] != 0) {
        void* ptr = remove_node(i1);
        std::memcpy(ptr, old_ptr, u2b(new_nu));
        insert_node(old_ptr, i0);
        return ptr;
    }
    split_block(old_ptr, i0, i1);
    return old_ptr;
}

// ---------------------------------------------------------------------------
// Model

void PpmdReader::restart_model() {
    std::memset(free_list_, 0, sizeof free_list_);
    text_ = base_ + align_offset_;
    hi_unit_ = text_ + size_;
    lo_unit_ = units_start_ = hi_unit_ - size_ / 8 / kUnitSize * 7 * kUnitSize;
    glue_count_ = 0;

    order_fall_ = max_order_;
    run_length_ = init_rl_ = -static_cast<std::int32_t>(max_order_ < 12 ? max_order_ : 12) - 1;
    prev_success_ = 0;

    hi_unit_ -= kUnitSize;
    min_context_ = max_context_ = reinterpret_cast<Context*>(hi_unit_);
    min_context_->suffix = 0;
    min_context_->num_stats = 256;
    min_context_->summ_freq = 256 + 1;
    found_ = reinterpret_cast<State*>(lo_unit_);
    min_context_->stats = ref(found_);
    lo_unit_ += u2b(256 / 2);
    for (unsigned i = 0; i < 256; i++) {
        State* s = &found_[i];
        s->symbol = static_cast<std::uint8_t>(i);
        s->freq = 1;
        set_successor(s, 0);
    }

    for (unsigned i = 0; i < 128; i++)
        for (unsigned k = 0; k < 8; k++) {
            auto val = static_cast<std::uint16_t>(kBinScale - kInitBinEsc[k] / (i + 2));
            for (unsigned m = 0; m < 64; m += 8) bin_summ_[i][k + m] = val;
        }

    for (unsigned i = 0; i < 25; i++)
        for (unsigned k = 0; k < 16; k++) {
            See* s = &see_[i][k];
            s->shift = kPeriodBits - 4;
            s->summ = static_cast<std::uint16_t>((5 * i + 10) << s->shift);
            s->count = 4;
        }
}

// Creates the chain of one-symbol contexts that the found symbol leads to,
// for every order between the deepest existing one and the current.
// suffix_state, when known, is the found symbol's state in the suffix.
Context* PpmdReader::create_successors(bool skip, State* suffix_state) {
    Context* c = min_context_;
    // The found state's successor is still a text position: the byte there
    // is the symbol that followed this context when it was last seen.
    std::uint32_t up_branch = successor(found_);
    // The text byte it points at is read once the suffixes are walked.
    __builtin_prefetch(base_ + up_branch);
    // The states that will point at the new chain, longest context first;
    // each of them has up_branch as its successor until then. The found
    // state plus one per suffix: never more than the order plus one.
    State* ps[kMaxOrder + 1];
    unsigned num_ps = 0;
    if (!skip) ps[num_ps++] = found_;

    const std::uint8_t sym = found_->symbol;
    while (c->suffix) {
        c = ctx(c->suffix);
        // The symbol's state in this suffix: a suffix holds every symbol its
        // longer contexts hold, so the search always ends on it.
        State* s;
        if (suffix_state) {
            s = suffix_state;
            suffix_state = nullptr;
        } else if (c->num_stats != 1) {
            for (s = states(c->stats); s->symbol != sym; s++) {
            }
        } else {
            s = one_state(c);
        }
        // A successor other than this text position is taken as the context
        // one order longer than this suffix, built already: the chain hangs
        // from it.
        std::uint32_t succ = successor(s);
        if (succ != up_branch) {
            c = ctx(succ);
            if (num_ps == 0) return c;
            break;
        }
        ps[num_ps++] = s;
    }
    if (num_ps == 0) return c;

    // Every new context holds one symbol, the one that followed in the text,
    // and points on at the next text position.
    State up_state;
    up_state.symbol = base_[up_branch];
    set_successor(&up_state, up_branch + 1);
    // Its frequency is its weight in the context the chain hangs from: a lone
    // state's own, else its frequency against the rest of that total (s0).
    if (c->num_stats == 1) {
        up_state.freq = one_state(c)->freq;
    } else {
        State* s;
        for (s = states(c->stats); s->symbol != up_state.symbol; s++) {
        }
        std::uint32_t cf = s->freq - 1u;
        std::uint32_t s0 = c->summ_freq - c->num_stats - cf;
        std::uint32_t add;
        if (2 * cf <= s0)
            add = 5 * cf > s0;
        else
            add = s0 ? (2 * cf + 3 * s0 - 1) / (2 * s0) : cf;  // s0 is never 0 in a sound model
        up_state.freq = static_cast<std::uint8_t>(1 + add);
    }

    // Shortest first: each new context's suffix is the one made before it, so
    // the suffix chain stays ordered by length, and the state that led to it
    // points at it. A unit from the top of the free area, else from the free
    // list, else from the allocator; none at all restarts the model (nullptr).
    do {
        Context* c1;
        if (hi_unit_ != lo_unit_) {
            c1 = reinterpret_cast<Context*>(hi_unit_ -= kUnitSize);
        } else if (free_list_[0] != 0) {
            c1 = static_cast<Context*>(remove_node(0));
        } else {
            c1 = static_cast<Context*>(alloc_units_rare(0));
            if (!c1) return nullptr;
        }
        c1->num_stats = 1;
        *one_state(c1) = up_state;
        c1->suffix = ref(c);
        set_successor(ps[--num_ps], ref(c1));
        c = c1;
    } while (num_ps != 0);
    return c;  // the longest new context, the found state's successor
}

// Adds the found symbol to every context that escaped before it was found
// and moves to the context it leads to, building that context first when it
// is still only a text position. Any step that runs out of memory restarts
// the model, at the same symbol as the encoder's does.
void PpmdReader::update_model() {
    // The found state as it stands before this update.
    std::uint32_t f_successor = successor(found_);
    const std::uint8_t f_symbol = found_->symbol;
    const unsigned f_freq = found_->freq;
    State* suffix_state = nullptr;

    // While the symbol is not yet frequent here it gains in the suffix too (2
    // below a cap, or 1 up to 32 for a lone state), moving ahead of its
    // neighbour once it has caught up with it, so the more frequent of the
    // two comes first. The state is kept for create_successors, which then
    // need not look for it.
    if (f_freq < kMaxFreq / 4 && min_context_->suffix != 0) {
        Context* c = ctx(min_context_->suffix);
        if (c->num_stats == 1) {
            State* s = one_state(c);
            if (s->freq < 32) s->freq++;
            suffix_state = s;
        } else {
            State* s = states(c->stats);
            if (s->symbol != f_symbol) {
                do {
                    s++;
                } while (s->symbol != f_symbol);
                if (s[0].freq >= s[-1].freq) {
                    std::swap(s[0], s[-1]);
                    s--;
                }
            }
            if (s->freq < kMaxFreq - 9) {
                s->freq += 2;
                c->summ_freq += 2;
            }
            suffix_state = s;
        }
    }

    // At the full order nothing is written to the text: the contexts the
    // symbol leads to are built from it now and become the current one.
    if (order_fall_ == 0) {
        min_context_ = max_context_ = create_successors(true, suffix_state);
        if (!min_context_) {
            restart_model();
            return;
        }
        set_successor(found_, ref(min_context_));
        return;
    }

    // Below it the symbol is written to the text, and the new states will
    // point at the position after it; text meeting the units is memory used
    // up.
    *text_++ = f_symbol;
    std::uint32_t succ = ref(text_);
    if (text_ >= units_start_) {
        restart_model();
        return;
    }

    if (f_successor) {
        // A successor below the units is still a position in the text: the
        // context it stands for has not been built yet.
        if (f_successor < ref(units_start_)) {
            Context* cs = create_successors(false, suffix_state);
            if (!cs) {
                restart_model();
                return;
            }
            f_successor = ref(cs);
        }
        // One order nearer the full order; on reaching it the new states
        // point at the built context instead of the text, and the byte just
        // written is given back when there are states to add, as the
        // encoder does.
        if (--order_fall_ == 0) {
            succ = f_successor;
            text_ -= (max_context_ != min_context_);
        }
    } else {
        // No successor yet: the found state points at the text from now on,
        // and the next symbol is decoded in this same context.
        set_successor(found_, succ);
        f_successor = ref(min_context_);
    }

    // The found context's symbol count, and its total less the found
    // symbol's part: what a new symbol's frequency is weighed against.
    const unsigned ns = min_context_->num_stats;
    const std::uint32_t s0 = min_context_->summ_freq - ns - (f_freq - 1);

    // Every context from the longest down to the one the symbol was found in
    // escaped: the symbol joins each, so a suffix keeps holding every symbol
    // of its longer contexts.
    for (Context* c = max_context_; c != min_context_; c = ctx(c->suffix)) {
        unsigned ns1 = c->num_stats;
        if (ns1 != 1) {
            if ((ns1 & 1) == 0) {
                // The states fill their units: move them to a block one unit
                // larger, unless the block's size class has room already.
                unsigned old_nu = ns1 >> 1;
                unsigned i = u2i(old_nu);
                if (i != u2i(old_nu + 1)) {
                    void* ptr = alloc_units(i + 1);
                    if (!ptr) {
                        restart_model();
                        return;
                    }
                    void* old_ptr = states(c->stats);
                    std::memcpy(ptr, old_ptr, u2b(old_nu));
                    insert_node(old_ptr, i);
                    c->stats = ref(ptr);
                }
            }
            // The escape part grows where this context knows far fewer
            // symbols than the one the symbol was found in.
            c->summ_freq = static_cast<std::uint16_t>(c->summ_freq + (2 * ns1 < ns) +
                                                      2 * ((4 * ns1 <= ns) & (c->summ_freq <= 8 * ns1)));
        } else {
            // A lone state moves out to a block of its own; its frequency
            // doubles (capped), and the total starts again from it, the
            // binary escape estimate and the found context's size.
            auto* s = static_cast<State*>(alloc_units(0));
            if (!s) {
                restart_model();
                return;
            }
            *s = *one_state(c);
            c->stats = ref(s);
            if (s->freq < kMaxFreq / 4 - 1)
                s->freq <<= 1;
            else
                s->freq = kMaxFreq - 4;
            c->summ_freq = static_cast<std::uint16_t>(s->freq + init_esc_ + (ns > 3));
        }
        // The new symbol's frequency, from its frequency where it was found
        // against both totals: 1 to 3 with a fixed rise of the total, or 4 to
        // 7 added to it. It is appended last, its count included.
        std::uint32_t cf = 2 * f_freq * (c->summ_freq + 6u);
        std::uint32_t sf = s0 + c->summ_freq;
        if (cf < 6 * sf) {
            cf = 1 + (cf > sf) + (cf >= 4 * sf);
            c->summ_freq = static_cast<std::uint16_t>(c->summ_freq + 3);
        } else {
            cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
            c->summ_freq = static_cast<std::uint16_t>(c->summ_freq + cf);
        }
        State* s = states(c->stats) + ns1;
        set_successor(s, succ);
        s->symbol = f_symbol;
        s->freq = static_cast<std::uint8_t>(cf);
        c->num_stats = static_cast<std::uint16_t>(ns1 + 1);
    }
    // The next symbol is decoded in the context the found symbol leads to.
    max_context_ = min_context_ = ctx(f_successor);
}

// Halves the frequencies of the current context (keeping them sorted), drops
// symbols that fall to zero and shrinks the state block to match.
void PpmdReader::rescale() {
    State* stats = states(min_context_->stats);
    State* s = found_;
    {
        State tmp = *s;
        for (; s != stats; s--) s[0] = s[-1];
        *s = tmp;
    }
    unsigned esc_freq = min_context_->summ_freq - s->freq;
    s->freq += 4;
    unsigned adder = order_fall_ != 0;
    s->freq = static_cast<std::uint8_t>((s->freq + adder) >> 1);
    unsigned sum_freq = s->freq;

    unsigned i = min_context_->num_stats - 1u;
    do {
        esc_freq -= (++s)->freq;
        s->freq = static_cast<std::uint8_t>((s->freq + adder) >> 1);
        sum_freq += s->freq;
        if (s[0].freq > s[-1].freq) {
            State* s1 = s;
            State tmp = *s1;
            do {
                s1[0] = s1[-1];
            } while (--s1 != stats && tmp.freq > s1[-1].freq);
            *s1 = tmp;
        }
    } while (--i);

    if (s->freq == 0) {
        unsigned num_stats = min_context_->num_stats;
        do {
            i++;
        } while ((--s)->freq == 0);
        esc_freq += i;
        min_context_->num_stats = static_cast<std::uint16_t>(min_context_->num_stats - i);
        if (min_context_->num_stats == 1) {
            State tmp = *stats;
            do {
                tmp.freq = static_cast<std::uint8_t>(tmp.freq - (tmp.freq >> 1));
                esc_freq >>= 1;
            } while (esc_freq > 1);
            insert_node(stats, u2i((num_stats + 1) >> 1));
            *(found_ = one_state(min_context_)) = tmp;
            return;
        }
        unsigned n0 = (num_stats + 1) >> 1;
        unsigned n1 = (min_context_->num_stats + 1u) >> 1;
        if (n0 != n1) min_context_->stats = ref(shrink_units(stats, n0, n1));
    }
    min_context_->summ_freq = static_cast<std::uint16_t>(sum_freq + esc_freq - (esc_freq >> 1));
    found_ = states(min_context_->stats);
}

void PpmdReader::update1() {
    State* s = found_;
    s->freq += 4;
    min_context_->summ_freq += 4;
    if (s[0].freq > s[-1].freq) {
        std::swap(s[0], s[-1]);
        found_ = --s;
        if (s->freq > kMaxFreq) rescale();
    }
    next_context();
}

void PpmdReader::update1_0() {
    prev_success_ = 2u * found_->freq > min_context_->summ_freq;
    run_length_ += static_cast<std::int32_t>(prev_success_);
    min_context_->summ_freq += 4;
    if ((found_->freq += 4) > kMaxFreq) rescale();
    next_context();
}

void PpmdReader::update_bin() {
    found_->freq = static_cast<std::uint8_t>(found_->freq + (found_->freq < 128 ? 1 : 0));
    prev_success_ = 1;
    run_length_++;
    next_context();
}

void PpmdReader::update2() {
    found_->freq += 4;
    min_context_->summ_freq += 4;
    if (found_->freq > kMaxFreq) rescale();
    run_length_ = init_rl_;
    update_model();
}

See* PpmdReader::make_esc_freq(unsigned num_masked, std::uint32_t* esc_freq) {
    const unsigned num_stats = min_context_->num_stats;
    if (num_stats == 256) {
        *esc_freq = 1;
        return &dummy_see_;
    }
    const unsigned non_masked = num_stats - num_masked;
    See* see = see_[kTables.ns2indx[non_masked - 1]] +
               (non_masked < static_cast<unsigned>(ctx(min_context_->suffix)->num_stats) - num_stats) +
               2 * (min_context_->summ_freq < 11 * num_stats) + 4 * (num_masked > non_masked) + hi_bits_flag_;
    unsigned r = see->summ >> see->shift;
    see->summ = static_cast<std::uint16_t>(see->summ - r);
    *esc_freq = r + (r == 0);
    return see;
}

// Returns the next byte, -1 for the end mark, -2 for a count no model state
// can produce (damaged data).
int PpmdReader::decode_symbol() {
    std::uint8_t* mask = char_mask_;
    if (min_context_->num_stats != 1) {
        // Several symbols: the coder's count falls in the context's total,
        // each state owning the part after those before it. The first state
        // is tried alone: the updates move frequent symbols forward.
        State* s = states(min_context_->stats);
        std::uint32_t count = threshold(min_context_->summ_freq);
        std::uint32_t hi_cnt = s->freq;
        if (count < hi_cnt) {
            prefetch_successor(s);
            decode(0, hi_cnt);
            found_ = s;
            std::uint8_t symbol = s->symbol;
            update1_0();
            return symbol;
        }
        prev_success_ = 0;
        unsigned i = min_context_->num_stats - 1u;
        do {
            if ((hi_cnt += (++s)->freq) > count) {
                prefetch_successor(s);
                decode(hi_cnt - s->freq, s->freq);
                found_ = s;
                std::uint8_t symbol = s->symbol;
                update1();
                return symbol;
            }
        } while (--i);
        // Past every state the count is in the escape part; past the total
        // no sound stream can point.
        if (count >= min_context_->summ_freq) return -2;
        hi_bits_flag_ = kTables.hb2flag[found_->symbol];
        decode(hi_cnt, min_context_->summ_freq - hi_cnt);
        // An escape: none of this context's symbols is the next one, so all
        // of them are masked in the shorter contexts.
        std::memset(mask, 0xFF, 256);
        mask[s->symbol] = 0;
        i = min_context_->num_stats - 1u;
        do {
            mask[(--s)->symbol] = 0;
        } while (--i);
    } else {
        // One symbol: a binary decision, its probability chosen by the
        // state's frequency, the last success, the suffix's size, the high
        // bits of the last symbol and this one, and the run of successes,
        // and moved toward the outcome.
        State* rs = one_state(min_context_);
        hi_bits_flag_ = kTables.hb2flag[found_->symbol];
        std::uint16_t* prob =
            &bin_summ_[rs->freq - 1][prev_success_ + kTables.ns2bsindx[ctx(min_context_->suffix)->num_stats - 1] +
                                     hi_bits_flag_ + 2 * kTables.hb2flag[rs->symbol] +
                                     ((run_length_ >> 26) & 0x20)];
        prefetch_successor(rs);
        if (decode_bit(*prob) == 0) {
            *prob = static_cast<std::uint16_t>(*prob + (1 << kIntBits) - ((*prob + (1 << (kPeriodBits - 2))) >> kPeriodBits));
            found_ = rs;
            std::uint8_t symbol = rs->symbol;
            update_bin();
            return symbol;
        }
        // An escape; the probability left also sets the escape estimate of
        // the contexts update_model builds.
        *prob = static_cast<std::uint16_t>(*prob - ((*prob + (1 << (kPeriodBits - 2))) >> kPeriodBits));
        init_esc_ = kExpEscape[*prob >> 10];
        std::memset(mask, 0xFF, 256);
        mask[rs->symbol] = 0;
        prev_success_ = 0;
    }

    for (;;) {
        // Up to the first suffix that knows a symbol not masked yet: a suffix
        // holds all its longer contexts' symbols, so one of the same size
        // holds nothing new. Escaping past the root is the end mark.
        const unsigned num_masked = min_context_->num_stats;
        do {
            order_fall_++;
            if (!min_context_->suffix) return -1;
            min_context_ = ctx(min_context_->suffix);
        } while (min_context_->num_stats == num_masked);

        // mask is 0xFF for a symbol still possible and 0 for one ruled out,
        // so it selects frequencies without a branch.
        State* const stats = states(min_context_->stats);
        const unsigned ns = min_context_->num_stats;
        std::uint32_t hi_cnt = 0;
        {
            // Symbol and frequency in one load, two states per step.
            const auto* sf = reinterpret_cast<const std::uint16_t*>(stats);
            std::uint32_t even = 0, odd = 0;
            unsigned i = 0;
            for (; i + 1 < ns; i += 2) {
                unsigned a = sf[3 * i], b = sf[3 * i + 3];
                even += (a >> 8) & mask[a & 0xFF];
                odd += (b >> 8) & mask[b & 0xFF];
            }
            if (i < ns) {
                unsigned a = sf[3 * i];
                even += (a >> 8) & mask[a & 0xFF];
            }
            hi_cnt = even + odd;
        }

        // The escape's frequency comes from its adaptive estimate (1 at the
        // root), and with the unmasked symbols it makes the total.
        std::uint32_t freq_sum;
        See* see = make_esc_freq(num_masked, &freq_sum);
        freq_sum += hi_cnt;
        std::uint32_t count = threshold(freq_sum);

        // A symbol: the estimate counts down to a doubling of its sum and
        // step, so it adapts more slowly as it matures.
        if (count < hi_cnt) {
            State* s = stats;
            for (hi_cnt = 0; (hi_cnt += s->freq & mask[s->symbol]) <= count; s++) {
            }
            prefetch_successor(s);
            decode(hi_cnt - s->freq, s->freq);
            if (see->shift < kPeriodBits && --see->count == 0) {
                see->summ = static_cast<std::uint16_t>(see->summ << 1);
                see->count = static_cast<std::uint8_t>(3 << see->shift++);
            }
            found_ = s;
            std::uint8_t symbol = s->symbol;
            update2();
            return symbol;
        }
        // Another escape (past the total: damage): the estimate takes the
        // total, and this context's symbols are masked as well.
        if (count >= freq_sum) return -2;
        decode(hi_cnt, freq_sum - hi_cnt);
        see->summ = static_cast<std::uint16_t>(see->summ + freq_sum);
        for (unsigned i = 0; i < ns; i++) mask[stats[i].symbol] = 0;
    }
}

}  // namespace

std::optional<PpmdProps> parse_ppmd_props(std::span<const std::uint8_t> props) {
    if (props.size() < 5) return std::nullopt;
    unsigned order = props[0];
    std::uint32_t mem = props[1] | (static_cast<std::uint32_t>(props[2]) << 8) |
                        (static_cast<std::uint32_t>(props[3]) << 16) | (static_cast<std::uint32_t>(props[4]) << 24);
    if (order < kMinOrder || order > kMaxOrder || mem < kMinMemSize || mem > kMaxMemSize) return std::nullopt;
    return PpmdProps{order, mem};
}

std::unique_ptr<io::Reader> make_ppmd_reader(PpmdProps props, std::unique_ptr<io::Reader> packed,
                                             std::uint64_t unpack_size) {
    return std::make_unique<PpmdReader>(props, std::move(packed), unpack_size);
}

}  // namespace sevenz
