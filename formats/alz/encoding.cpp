// ALZ names follow the one rule for names of undeclared encoding, and its
// passwords are code page 949 bytes; both are formats/codec's.
#include "alz/encoding.hpp"

#include "codec/text.hpp"

namespace alz {

std::string cp949_to_utf8(std::string_view bytes) { return codec::text::decode_name(bytes); }

std::string utf8_to_cp949(std::string_view text) { return codec::text::utf8_to_cp949(text); }

}  // namespace alz
