/* Checking every nodelist an operand holds against its header, as
 * tamrel-check does: a plain file (or a pipe) is one list; an archive's
 * members are checked in order, each list where it lies. What is no list
 * is answered for too: a plain nodediff is an error (it is checked by
 * applying it), and an archive that holds no list names what it holds,
 * its diffs first, without memory growing with the member count. */
#ifndef TAMREL_NODELIST_CHECK_OPERAND_H
#define TAMREL_NODELIST_CHECK_OPERAND_H

#include <stddef.h>

#include "nodelist/check.h"
#include "nodelist/inputs.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum tamrel_verdict {
  TAMREL_VERDICT_OK = 0,      /* the header's CRC is the body's */
  TAMREL_VERDICT_FAILED = 1,  /* they differ */
  TAMREL_VERDICT_NO_CRC = 2,  /* the first line carries no CRC field */
  TAMREL_VERDICT_SKIPPED = 3, /* an archive's member that is no list */
  TAMREL_VERDICT_ERROR = 4    /* the operand or member cannot be checked: error says why */
} tamrel_verdict;

/* One outcome. The pointers stay valid for the call it is handed to. */
typedef struct tamrel_check_outcome {
  tamrel_verdict verdict;
  const char *member;           /* the archive member's name; null for the operand itself */
  nodelist_kind kind;           /* of the document, where there is one */
  nodelist_check_result result; /* for OK, FAILED and NO_CRC */
  const char *error;            /* for ERROR */
  int error_number;             /* for ERROR when the operand could not be opened: its errno value, else 0 */
} tamrel_check_outcome;

/* Reads path once and hands each outcome to emit as soon as it is known,
 * in the order of the members. Returns 0, or -1 for null arguments. */
TAMREL_API int tamrel_check_operand(const char *path, void (*emit)(void *context, const tamrel_check_outcome *outcome),
                                    void *context);

#ifdef __cplusplus
}
#endif

#endif
