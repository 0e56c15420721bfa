/* Which list a nodediff applies to, when either comes in an archive.
 *
 * A diff's first line is a copy of the first line of the list it edits:
 * the standard's own first check, used here to choose. An archive may
 * carry more than one list or diff (last year's list, an older diff); the
 * members whose first lines meet are chosen, and when more than one fits
 * on a side they must hold the same bytes, or the choice is refused. */
#ifndef TAMREL_NODELIST_PAIRING_H
#define TAMREL_NODELIST_PAIRING_H

#include <stddef.h>

#include "nodelist/inputs.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum tamrel_pair_status {
  TAMREL_PAIR_OK = 0,
  TAMREL_PAIR_UNRELATED = 1, /* no diff's first line is a list's first line */
  TAMREL_PAIR_AMBIGUOUS = 2, /* several members fit on one side, and they differ */
  TAMREL_PAIR_MISSING = 3,   /* an archive holds no list (old side) or no diff */
  TAMREL_PAIR_ERROR = 4,     /* a side could not be read: tamrel_input_error says why */
  TAMREL_PAIR_TOO_MANY = 5   /* an archive holds more lists (old side) or diffs than are weighed */
} tamrel_pair_status;

typedef struct tamrel_pair {
  tamrel_pair_status status;
  int side;          /* for every status but OK and UNRELATED: 0 the list's side, 1 the diff's */
  size_t old_index;  /* for OK: the documents to apply (tamrel_document.index) */
  size_t diff_index;
  /* For AMBIGUOUS: the members that fit, comma-separated; for MISSING:
   * what the archive holds instead. Cut short to fit. */
  char detail[512];
} tamrel_pair;

/* Chooses the list and the diff, of inputs opened with
 * tamrel_open_nodelists. Archived sides are walked and then
 * restarted, so they need TAMREL_INPUT_REREAD; a plain side is left on
 * its one document, unread, ready to be read from its start. On return
 * every archived side is before its first document. Returns 0 and fills
 * *pair (status included), or -1 for null arguments. */
TAMREL_API int tamrel_pair_inputs(tamrel_input *old_list, tamrel_input *diff, tamrel_pair *pair);

#ifdef __cplusplus
}
#endif

#endif
