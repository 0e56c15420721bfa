/* Telling a nodelist from a nodediff and from anything else, by content.
 *
 * Archives that networks distribute carry more than lists: FILE_ID.DIZ,
 * ANSI art, documents, older diffs. What a file is follows from its first
 * two lines, never from its name: a nodediff's second line is an edit
 * command (its first is the old list's header); a nodelist's first line
 * is a comment ending in a CRC field or begins with the header's flag
 * ";A"; anything else
 * (an echo-area list opening with a plain ";" comment, say) is other. */
#ifndef TAMREL_NODELIST_CLASSIFY_H
#define TAMREL_NODELIST_CLASSIFY_H

#include <stddef.h>

#include "checksum/crc16.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum nodelist_kind {
  NODELIST_KIND_OTHER = 0,
  NODELIST_KIND_LIST = 1,
  NODELIST_KIND_DIFF = 2
} nodelist_kind;

/* Classifies a file from its first size bytes; complete is nonzero when
 * they are the whole file. Bytes past an end-of-file mark 0x1A do not
 * count. A first line longer than the bytes given is judged by its start
 * alone. data may be null when size is 0. */
TAMREL_API nodelist_kind nodelist_classify(const void *data, size_t size, int complete);

#ifdef __cplusplus
}
#endif

#endif
