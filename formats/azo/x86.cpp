// The x86 call/jump filter, undone in place on one block's output. The
// encoder replaced the relative operand of E8 (call) and E9 (jmp) by an
// absolute one when its top byte was a sign extension (00 or FF); this turns
// it back, keeping the operand a sign-extended 25-bit value.
#include "azo/lib.hpp"

namespace tamsel {

void x86_filter(std::span<std::uint8_t> bytes) {
    const std::size_t n = bytes.size();
    if (n < 5) return;
    std::size_t i = 0;
    while (i < n - 4) {
        if ((bytes[i] & 0xFE) != 0xE8) {
            ++i;
            continue;
        }
        const std::uint8_t top = bytes[i + 4];
        if (top == 0x00 || top == 0xFF) {
            const std::uint32_t v = std::uint32_t(bytes[i + 1]) | std::uint32_t(bytes[i + 2]) << 8 |
                                    std::uint32_t(bytes[i + 3]) << 16 | std::uint32_t(top) << 24;
            const std::uint32_t d = v - std::uint32_t(i);
            bytes[i + 1] = std::uint8_t(d);
            bytes[i + 2] = std::uint8_t(d >> 8);
            bytes[i + 3] = std::uint8_t(d >> 16);
            bytes[i + 4] = (d & 0x01000000u) ? 0xFF : 0x00;
        }
        // The operand is skipped either way.
        i += 5;
    }
}

}  // namespace tamsel
