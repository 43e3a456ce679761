// The unit is chosen after rounding, so 999,999 bytes read "1 MB" rather
// than "1000 KB". Integer arithmetic keeps the largest sizes exact.
#include "model/ByteCount.hpp"

#include <array>
#include <cstdint>

namespace ByteCount {

QString file(std::int64_t bytes) {
    if (bytes < 1000) return QString::number(bytes < 0 ? 0 : bytes) + QStringLiteral("바이트");
    struct Unit { const char* name; int decimals; };
    static constexpr std::array<Unit, 6> units{{
        {"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}}};
    // The value in steps of 10^-decimals of the unit, rounded half up: one
    // step is 1000^(unit + 1) / 10^decimals bytes, always even, so adding half
    // a step before dividing rounds exactly and stays within 64 bits.
    std::uint64_t unitBytes = 1000;
    for (std::size_t u = 0; u < units.size(); ++u) {
        std::uint64_t scale = 1;
        for (int d = 0; d < units[u].decimals; ++d) scale *= 10;
        const std::uint64_t step = unitBytes / scale;
        const std::uint64_t scaled = (static_cast<std::uint64_t>(bytes) + step / 2) / step;
        if (u + 1 < units.size()) unitBytes *= 1000;
        if (scaled >= 1000 * scale && u + 1 < units.size()) continue;
        const auto whole = static_cast<std::uint64_t>(scaled / scale);
        auto fraction = static_cast<std::uint64_t>(scaled % scale);
        QString text = QString::number(whole);
        int decimals = units[u].decimals;
        while (decimals > 0 && fraction % 10 == 0) {
            fraction /= 10;
            --decimals;
        }
        if (decimals > 0)
            text += QLatin1Char('.') + QString::number(fraction).rightJustified(decimals, QLatin1Char('0'));
        return text + QLatin1Char(' ') + QLatin1String(units[u].name);
    }
    return {};
}

}  // namespace ByteCount
