// MS-DOS date and time fields to an instant, read as local time in the
// process's time zone. A time that falls into a gap of the zone gives none;
// one that occurs twice gives the earlier instant.
#pragma once

#ifndef POCLET_ALZ_INTERNAL
#error "alz/dostime.hpp is internal to the ALZ reader; outside it, include alz/archive.hpp or alz/extract.hpp"
#endif

#include <cstdint>
#include <ctime>
#include <optional>

namespace alz {

std::optional<std::time_t> dos_time_to_unix(std::uint32_t dos_time);

}  // namespace alz
