/* Making the weekly nodediff: the edit script that turns last week's
 * nodelist into this week's, in the standard's form (the old list's first
 * line, then A, C and D commands with the lines they add).
 *
 * The script is the shortest there is in lines added plus deleted, lines
 * compared whole with their line ends, unless the lists differ so much that
 * finding the shortest would take too long: then parts of it are coarser,
 * never wrong. The same inputs always give the same bytes. */
#ifndef TAMREL_NODELIST_DIFF_H
#define TAMREL_NODELIST_DIFF_H

#include <stddef.h>
#include <stdint.h>

#include "nodelist/check.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Takes size bytes of the diff; returns 0, or an errno value to stop. */
typedef int (*nodelist_diff_writer)(void *context, const void *data, size_t size);

typedef enum nodelist_diff_status {
  NODELIST_DIFF_OK = 0,            /* the diff was proven and written */
  NODELIST_DIFF_OLD_UNCHECKED = 1, /* the old list has no CRC field, or its body does not match it */
  NODELIST_DIFF_NEW_UNCHECKED = 2, /* the same for the new list: it must be stamped first */
  NODELIST_DIFF_PROOF_FAILED = 3,  /* the diff did not rebuild the new list (a bug); nothing written */
  NODELIST_DIFF_WRITE_FAILED = 4,  /* the writer refused (write_error says why) */
  NODELIST_DIFF_NO_MEMORY = 5,
  NODELIST_DIFF_BAD_ARGUMENT = -1
} nodelist_diff_status;

/* A list's header check, as tamrel-check makes it. */
typedef struct nodelist_diff_check {
  int has_header_crc;  /* 1 when the first line ends in a CRC field */
  uint16_t header_crc; /* the field's value, when has_header_crc */
  uint16_t body_crc;   /* the body's CRC */
} nodelist_diff_check;

/* What making a diff found. */
typedef struct nodelist_diff_info {
  nodelist_diff_check old_check; /* of the old list */
  nodelist_diff_check new_check; /* of the new list */
  uint64_t copied;                 /* lines of the old list kept */
  uint64_t deleted;                /* lines of the old list dropped, its header among them */
  uint64_t added;                  /* lines of the new list added, its header among them */
  uint64_t diff_size;              /* bytes written */
  int coarse;                      /* 1 when the lists differ so much that parts are not the shortest */
  int write_error;                 /* for NODELIST_DIFF_WRITE_FAILED: the writer's errno value */
} nodelist_diff_info;

/* Checks both lists (held in memory, each read up to its first 0x1A) against
 * their headers, makes the diff, applies it to the old list and compares the
 * result with the new one, and only then hands the diff to write, in one or
 * more pieces. Added lines are copied as the new list stores them, and the
 * other lines end as the new list's first line does; the diff carries no
 * 0x1A. info may be null. Returns a nodelist_diff_status. */
TAMREL_API int nodelist_make_diff(const void *old_list, size_t old_size, const void *new_list,
                                  size_t new_size, nodelist_diff_writer write, void *context,
                                  nodelist_diff_info *info);

#ifdef __cplusplus
}
#endif

#endif
