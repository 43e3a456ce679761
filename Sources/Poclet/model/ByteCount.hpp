// File sizes as a person reads them in a row: decimal units (1 KB is 1,000
// bytes, as file managers count), whole kilobytes, one decimal for megabytes
// and two from gigabytes up, trailing zeros dropped: "512바이트", "12 KB",
// "1.2 MB", "1.23 GB".
#pragma once

#include <QString>
#include <cstdint>

namespace ByteCount {

// The size in the file style; negative sizes count as 0.
QString file(std::int64_t bytes);

}  // namespace ByteCount
