/* The CRC-16 a nodelist file is expected to carry in its header.
 *
 * The value covers the body: every byte after the first line feed of the
 * file, up to but not including the first end-of-file mark 0x1A after it (or
 * to the end of the file). A file without a line feed has an empty body and
 * the value 0. */
#ifndef TAMREL_CHECKSUM_CRC16_FILE_H
#define TAMREL_CHECKSUM_CRC16_FILE_H

#include <stdint.h>

#include "checksum/crc16.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Computes the body's CRC-16 (starting from 0) of the file at path and, when
 * crc is not null, stores it there. Returns 0 on success; -1 when path is
 * null, the file cannot be opened, memory runs out or a read fails, and then
 * *crc is left as it was.
 *
 * path names the file as the operating system takes it; on Windows it is
 * UTF-8 (a path that is not valid UTF-8 is taken in the ANSI code page). */
TAMREL_API int crc16_file(const char *path, uint16_t *crc);

#ifdef __cplusplus
}
#endif

#endif
