/* The two zlib stream set-ups of the core, kept in one small C module
 * because zlib's init functions are macros that pass the library's version
 * and record size. Both use raw Deflate: ZIP entries carry no zlib header
 * or trailer. */
#ifndef POCLET_CZ_H
#define POCLET_CZ_H

#include <zlib.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Raw Deflate compression at level 6, 32 KiB window, memory level 8,
 * default strategy, on a zeroed stream. Returns zlib's result code. */
int cz_deflate_init(z_stream *stream);

/* Raw Deflate decompression with a 32 KiB window on a zeroed stream.
 * Returns zlib's result code (0 on success). */
int cz_inflate_init(z_stream *stream);

#ifdef __cplusplus
}
#endif

#endif
