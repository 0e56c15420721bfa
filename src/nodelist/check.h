/* Checking a nodelist against its header.
 *
 * The first line of a nodelist ends in its CRC field: a colon, one or more
 * blanks and the body's CRC-16 in decimal (the standard writes five digits,
 * zero-padded: ": 05060"). These functions find that field and compare it
 * with the body's CRC, the value crc16_file computes, reading the file once. */
#ifndef TAMREL_NODELIST_CHECK_H
#define TAMREL_NODELIST_CHECK_H

#include <stddef.h>
#include <stdint.h>

#include "checksum/crc16.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Where a header line's CRC field stands and what it says. */
typedef struct nodelist_crc_field {
  uint16_t value;  /* 0 to 65535 */
  size_t offset;   /* of the first digit, counted from the start of the line */
  size_t length;   /* how many digits: 1 to 5 */
} nodelist_crc_field;

/* Looks for the CRC field at the end of the header line held in the length
 * bytes at line; the line ends at its first LF (a CR before that LF belongs
 * to the line end), or with the bytes. The field is a colon, one or more
 * blanks (space or tab), then 1 to 5 decimal digits of a value up to 65535,
 * then nothing but blanks to the line end. Returns 1 and fills *field when
 * there is one, 0 when there is none, -1 when line or field is null. */
TAMREL_API int nodelist_find_crc_field(const char *line, size_t length, nodelist_crc_field *field);

/* What a check of one nodelist found. */
typedef struct nodelist_check_result {
  int has_header_crc;      /* 1 when the first line ends in a CRC field */
  uint16_t header_crc;     /* the field's value, when has_header_crc */
  uint16_t body_crc;       /* the body's CRC: what crc16_file gives */
  /* The body's CRC as it would be with every bare LF (one not preceded by
   * CR) written as CR LF. When it equals header_crc although body_crc does
   * not, the list was converted to LF line ends and no entry changed. */
  uint16_t crlf_body_crc;
  uint64_t field_offset;   /* of the field's first digit in the file */
  uint32_t field_length;   /* how many digits the field has, 0 without one */
} nodelist_check_result;

/* Checks the nodelist at path (UTF-8 on Windows, as crc16_file takes it).
 * Returns 0 and fills *result; -1 when an argument is null, the file cannot
 * be opened or read, or memory runs out (errno tells why), and then *result
 * is left as it was. */
TAMREL_API int nodelist_check_file(const char *path, nodelist_check_result *result);

/* The same for a nodelist held in memory. Returns 0, or -1 when data or
 * result is null. */
TAMREL_API int nodelist_check_memory(const void *data, size_t size, nodelist_check_result *result);

#ifdef __cplusplus
}
#endif

#endif
