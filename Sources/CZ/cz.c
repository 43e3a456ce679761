/* zlib stream set-up for the core's ZIP reader (see cz.h). */
#include "cz.h"

int cz_inflate_init(z_stream *stream) {
    return inflateInit2(stream, -15);
}
