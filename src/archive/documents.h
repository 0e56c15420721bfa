/* The documents an operand holds, however it arrives.
 *
 * An operand (a file, "-" for standard input, a pipe, a FIFO) is opened
 * once and holds one or more documents: a plain file is one; an archive of
 * any format libarchive reads (ZIP, LHA, RAR, 7z, tar, a gzip- or
 * bzip2-compressed single file) holds one per member, and an archive met
 * as a member (an "infopack" holding the packed list) is walked too, one
 * level deep. Each document is classified by content, by the classifier
 * the operand was opened with, and read from its start by pulling, without
 * a second open. What the kinds mean is the classifier's business: this
 * layer reads containers and knows nothing of what they hold.
 *
 * Bounds: a member claiming more than 1 GiB, or an archive unpacking to
 * more than 2 GiB in all, is refused; memory stays the same whatever the
 * number of members. */
#ifndef TAMREL_ARCHIVE_DOCUMENTS_H
#define TAMREL_ARCHIVE_DOCUMENTS_H

#include <stddef.h>

#include "checksum/crc16.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tamrel_input tamrel_input;

/* Tells what a document is from its first size bytes (complete: they are
 * all of it): a kind, 0 for none in particular. */
typedef int (*tamrel_classifier)(const void *data, size_t size, int complete);

/* One document of an operand. The pointers stay valid until the next call
 * of tamrel_input_next, tamrel_input_restart or tamrel_input_close. */
typedef struct tamrel_document {
  /* The member's name in its archive, a nested member's as
   * "OUTER:INNER"; null for the operand itself (a plain file, or the
   * single file a compressed stream holds). */
  const char *member;
  int kind; /* as the operand's classifier says; 0 without one */
  /* The first line without its line end, as far as the first 128 KiB of
   * the document go: first_line_complete is 0 when it is longer. */
  const char *first_line;
  size_t first_line_length;
  int first_line_complete;
  size_t index; /* 0 for the operand's first document, then 1, 2, ... */
  /* With TAMREL_INPUT_GO_ON: why this member cannot be read (an archive
   * inside the archive that is damaged, an encrypted member), else null.
   * Its kind is then 0 and it cannot be read. */
  const char *unreadable;
} tamrel_document;

/* Flags for tamrel_input_open. */
#define TAMREL_INPUT_REREAD 1 /* the caller will restart: keep what cannot be read twice */
#define TAMREL_INPUT_REGULAR_ONLY 2 /* refuse anything but a regular file (EINVAL), before reading */
/* Walk on past a member that cannot be read, handing it over with
 * unreadable set, rather than failing the operand: for a caller that
 * reports on every member. Damage to the archive itself still fails it. */
#define TAMREL_INPUT_GO_ON 4

/* Opens path ("-": standard input), its documents to be told apart by
 * classify (null: every kind 0). Returns 0 and sets *input, or an errno
 * value (the operand cannot be opened, or is a folder). */
TAMREL_API int tamrel_input_open(const char *path, int flags, tamrel_classifier classify, tamrel_input **input);

/* Moves to the next document: 1 and *document, 0 when there are no more,
 * -1 when the operand cannot be read as what it is (tamrel_input_error
 * says why: a damaged or encrypted archive, a format that cannot be read,
 * the size bounds). The first call on an archive holding no member at all
 * returns -1 too. */
TAMREL_API int tamrel_input_next(tamrel_input *input, tamrel_document *document);

/* Reads the current document's next bytes: how many, 0 at its end, -1 on
 * failure (tamrel_input_error says why). */
TAMREL_API long tamrel_input_read(tamrel_input *input, void *buffer, size_t capacity);

/* Shows the current document's first bytes, not yet read, without
 * consuming them: up to 128 KiB, fewer when the document is shorter or
 * reading has begun. Returns 0, or -1. */
TAMREL_API int tamrel_input_peek(tamrel_input *input, const unsigned char **data, size_t *size);

/* Hands the rest of the current document to consume in chunks, without a
 * copy where it can; consume returns 0 to stop early. Returns 0, or -1 on
 * failure. */
TAMREL_API int tamrel_input_pump(tamrel_input *input,
                                 int (*consume)(void *context, const unsigned char *data, size_t size),
                                 void *context);

/* Goes back to before the first document. Needs TAMREL_INPUT_REREAD, or an
 * operand that is a regular file. Returns 0, or -1. */
TAMREL_API int tamrel_input_restart(tamrel_input *input);

/* Whether the operand is an archive, and its format's name ("ZIP",
 * "7-Zip", ...; "plain" for a plain file). */
TAMREL_API int tamrel_input_is_archive(const tamrel_input *input);
TAMREL_API const char *tamrel_input_format(const tamrel_input *input);

/* Of the current document, a member of an archive, when it is itself an
 * archive of a kind that cannot be read here (ARC, ARJ, ZOO, HA): what to
 * say of it, so that a caller can name it to be unpacked by other means
 * ("an ARJ archive, which cannot be read here; unpack it first"); else
 * null. It is otherwise a document like any binary file. */
TAMREL_API const char *tamrel_input_member_unreadable_archive(const tamrel_input *input);

/* Why the last call failed, in words; "" when it did not. */
TAMREL_API const char *tamrel_input_error(const tamrel_input *input);

/* Whether the operand is a regular file (it can then be replaced). */
TAMREL_API int tamrel_input_is_regular(const tamrel_input *input);

/* Moves input to the document with this index. Returns 1, 0 when there is
 * none, -1 on failure. */
TAMREL_API int tamrel_input_seek_document(tamrel_input *input, size_t index, tamrel_document *document);

TAMREL_API void tamrel_input_close(tamrel_input *input);

#ifdef __cplusplus
}
#endif

#endif
