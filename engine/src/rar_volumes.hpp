// The screen a RAR archive passes before the UnRAR library opens anything:
// the library opens every volume by name with a blocking open, so a FIFO or
// device under a volume's name would hold the engine for ever.
#pragma once

#include <string>

namespace engine {

// The archive at `first`, or a file under one of the names its later volumes
// would have, is there and no regular file. The library's own failure decides
// about an archive it cannot open; only this is refused before it.
bool irregular_volume(const std::string& first);

}  // namespace engine
