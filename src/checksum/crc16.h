/* CRC-16 of the nodelist header: polynomial 0x1021, initial value 0, no bit
 * reflection, no final XOR (the parameters known as CRC-16/XMODEM).
 *
 * The accumulator lives with the caller and is passed by address; every
 * operation reads it on entry and writes it back only when it succeeds, so a
 * run of bytes may be folded in one call or split over many. */
#ifndef TAMREL_CHECKSUM_CRC16_H
#define TAMREL_CHECKSUM_CRC16_H

#include <stddef.h>
#include <stdint.h>

/* What a shared build of the library exports; everything else stays inside. */
#if defined(__GNUC__) && !defined(_WIN32)
#define TAMREL_API __attribute__((visibility("default")))
#else
#define TAMREL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Entry i is the remainder of the byte i, shifted into the top of a 16-bit
 * register, under the polynomial 0x1021 (most significant bit first). */
extern TAMREL_API const uint16_t crc16_table[256];

/* Folds length bytes at data into *crc. Returns 0, or -1 without touching
 * *crc when data is null or length is 0 or negative. crc must point to a
 * valid accumulator: it is not checked for null. */
TAMREL_API int crc16_block(const unsigned char *data, int length, uint16_t *crc);

/* Folds length bytes at data into *crc, for buffers of any size: prefer it to
 * crc16_block, whose int length cannot hold a size_t (a length past INT_MAX
 * would be cut short without a warning). Returns 0, or -1 without touching
 * *crc when data or crc is null. A length of 0 folds nothing and returns 0. */
TAMREL_API int crc16_update(const void *data, size_t length, uint16_t *crc);

/* Folds the bytes of a NUL-terminated string, the NUL excluded, into *crc.
 * Returns 0, or -1 without touching *crc when text is null or empty. crc must
 * point to a valid accumulator: it is not checked for null. */
TAMREL_API int crc16_string(const char *text, uint16_t *crc);

#ifdef __cplusplus
}
#endif

#endif
