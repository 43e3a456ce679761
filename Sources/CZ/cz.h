/* The zlib stream set-up of the core's ZIP reader, kept in one small C
 * module because zlib's init functions are macros that pass the library's
 * version and record size. It uses raw Deflate: ZIP entries carry no zlib
 * header or trailer. (The writers' Deflate stream is WorkAhead's.) */
#ifndef POCLET_CZ_H
#define POCLET_CZ_H

#include <zlib.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Raw Deflate decompression with a 32 KiB window on a zeroed stream.
 * Returns zlib's result code (0 on success). */
int cz_inflate_init(z_stream *stream);

#ifdef __cplusplus
}
#endif

#endif
