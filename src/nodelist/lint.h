/* Checking a nodelist, a segment, a pointlist or a nodediff against the
 * distribution format, line by line, and mending what is mechanical.
 *
 * The linter is fed the file in pieces of any size and hands each finding
 * to a callback as soon as it is certain: one pass, and memory that grows
 * only with the number of distinct addresses in the list (to find
 * duplicates), never with the length of a line or of the file. Any bytes
 * give findings, never a crash. */
#ifndef TAMREL_NODELIST_LINT_H
#define TAMREL_NODELIST_LINT_H

#include <stddef.h>
#include <stdint.h>

#include "checksum/crc16.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum nodelist_severity {
  NODELIST_WARNING = 1, /* what the standard says should be, or merely unknown */
  NODELIST_ERROR = 2    /* what it says must be, or what breaks readers or the CRC */
} nodelist_severity;

typedef struct nodelist_diagnostic {
  uint64_t line;       /* 1 for the first line */
  uint64_t column;     /* 1 for the line's first byte; a byte-order mark is not counted */
  int severity;        /* a nodelist_severity */
  const char *rule;    /* a short stable name, such as "duplicate-address" */
  const char *message; /* in words; valid only during the callback */
} nodelist_diagnostic;

typedef void (*nodelist_diagnostic_fn)(void *context, const nodelist_diagnostic *diagnostic);

/* The rules, for listing and for checking names given by a user. */
typedef struct nodelist_lint_rule {
  const char *name;
  const char *summary;
} nodelist_lint_rule;

/* How many rules there are, and each by index (null past the end). */
TAMREL_API size_t nodelist_lint_rule_count(void);
TAMREL_API const nodelist_lint_rule *nodelist_lint_rule_at(size_t index);

typedef struct nodelist_linter nodelist_linter;

/* A linter that reports to report(context, ...). Null when memory runs out
 * or report is null. */
TAMREL_API nodelist_linter *nodelist_lint_new(nodelist_diagnostic_fn report, void *context);

/* Takes the next size bytes of the file. Returns 0, or -1 when an argument
 * is null. */
TAMREL_API int nodelist_lint_feed(nodelist_linter *linter, const void *data, size_t size);

/* Takes what was fed as the whole file and reports what only its end can
 * tell (a last line without a line end, a missing end-of-file mark, the
 * header's CRC against the body, a diff cut short). Returns 0; -1 when
 * linter is null or memory ran out while addresses were being kept, in
 * which case duplicates may have gone unreported. Feeding after it is
 * ignored. */
TAMREL_API int nodelist_lint_finish(nodelist_linter *linter);

TAMREL_API void nodelist_lint_free(nodelist_linter *linter);

/* The same in one call, for a file held in memory. */
TAMREL_API int nodelist_lint_memory(const void *data, size_t size, nodelist_diagnostic_fn report,
                                    void *context);

/* What nodelist_fix_memory changed: each count is of lines touched. */
typedef struct nodelist_fix_counts {
  uint64_t line_ends;       /* LF, CR, CR CR LF or none made CR LF */
  uint64_t trailing_blanks; /* spaces and tabs removed before the line end */
  uint64_t byte_order_mark; /* 1 when one was removed from the start */
  uint64_t end_of_file;     /* 1 when a missing 0x1A was added or extra ones dropped */
  uint64_t header_crc;      /* 1 when the header's CRC field was rewritten */
  uint16_t crc;             /* the body's CRC after the changes */
  uint64_t nodediff;        /* 1 when the file is a nodediff, handed on unchanged */
  uint64_t crc_kept;        /* 1 when the CRC field was left as it was: the file goes on past its 0x1A */
  uint64_t not_a_list;      /* 1 when no line is an entry or a comment: handed on unchanged */
} nodelist_fix_counts;

/* Receives the mended file in order; returns 0, or an errno value to stop. */
typedef int (*nodelist_write_fn)(void *context, const unsigned char *data, size_t size);

/* Writes the file in data, mended, to write(context, ...): every line end
 * made CR LF, trailing blanks and a leading byte-order mark removed, the
 * file ended by one 0x1A (bytes after it other than more 0x1A are kept as
 * they are), then the header's CRC field, when it has one, set to the
 * body's CRC as five digits, unless bytes other than 0x1A follow the mark:
 * a 0x1A inside a list cuts it short for readers, and the CRC of what comes
 * before it would pass the list off as whole. Nothing else changes. A nodediff is handed
 * on as it is: its first line is the old list's and its added lines are
 * the new list's own bytes, blanks and line ends included, so mending any
 * of them would break it. So is a file no line of which is an entry or a
 * comment (text, or bytes, that is no list at all). Returns 0 and fills
 * *counts; the writer's error value when it failed; -1 for a null
 * argument. */
TAMREL_API int nodelist_fix_memory(const void *data, size_t size, nodelist_write_fn write,
                                   void *context, nodelist_fix_counts *counts);

#ifdef __cplusplus
}
#endif

#endif
