/* zlib stream set-ups for the core's ZIP writer and reader (see cz.h). */
#include "cz.h"

int cz_deflate_init(z_stream *stream) {
    return deflateInit2(stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
}

int cz_inflate_init(z_stream *stream) {
    return inflateInit2(stream, -15);
}
