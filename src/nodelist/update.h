/* Bringing a nodelist up to date from whatever diffs and lists lie around.
 *
 * The chain is built from contents, never from file names: from the list's
 * first line, the diff whose first line equals it is applied (and its
 * result checked against its header), and so on from the result; this
 * crosses the year end by construction, and diffs already applied, diffs
 * of other networks or zones and other files never match. When no diff
 * continues, a full list newer than the one reached (by its header's date,
 * then its day number) is taken after its own check, and the chain goes on
 * from it.
 *
 * The sources are walked once, keeping a few facts per nodelist or nodediff
 * found (where it is, its first line, its edition); the lists reached are
 * kept in unnamed scratch files, the last two at most, so memory does not grow
 * with the number of weeks.
 *
 * Choices where the material allows more than one:
 * - several diffs continue the list reached: the one whose new header is
 *   newest is tried first, then the others in the order the sources were
 *   given (a folder's files by name, an archive's members in order); the
 *   first whose result checks out is taken;
 * - no diff continues: of the newer full lists of the same network, the
 *   newest is taken; among different lists of the same edition (a same-day
 *   reissue) the one a diff continues from comes first, then source order;
 *   one that fails its check gives way to the next. A reissue of the day
 *   reached is no newer, and is taken only when a diff continues from it;
 * - a list once reached is never reached again, so no chain can loop. */
#ifndef TAMREL_NODELIST_UPDATE_H
#define TAMREL_NODELIST_UPDATE_H

#include <stddef.h>
#include <stdint.h>

#include "checksum/crc16.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What a list's first line says about its edition. */
typedef struct tamrel_edition {
  int year, month, day; /* all 0 when the line holds no date */
  int day_number;       /* the "Day number", -1 when there is none */
} tamrel_edition;

/* Reads the edition from a header line: a month's English name (or its
 * first three letters), the day of the month and a four-digit year
 * ("July 3, 1987"), and "Day number NNN". Returns 1 when a date was found,
 * 0 when not (the day number may still have been), -1 for null arguments. */
TAMREL_API int tamrel_edition_parse(const char *line, size_t length, tamrel_edition *edition);

/* Orders two editions: <0, 0 or >0. An edition without a date is older than
 * any with one. */
TAMREL_API int tamrel_edition_compare(const tamrel_edition *a, const tamrel_edition *b);

/* The day of the year an edition is for: its day number, else the day its
 * date falls on; -1 when it has neither. */
TAMREL_API int tamrel_edition_day(const tamrel_edition *edition);

/* Whether two header lines name the same network: their wording before
 * the week day or the date (";A FidoNet Nodelist for") is the same. */
TAMREL_API int tamrel_same_network(const char *a, size_t a_length, const char *b, size_t b_length);

typedef struct tamrel_update tamrel_update;

typedef enum tamrel_update_how {
  TAMREL_UPDATE_DIFF_APPLIED = 1,
  TAMREL_UPDATE_LIST_TAKEN = 2
} tamrel_update_how;

/* One step of the chain. The pointers stay valid until the next call of
 * tamrel_update_next or tamrel_update_close. */
typedef struct tamrel_update_step {
  tamrel_update_how how;
  const char *operand;  /* the file the diff or the list came from */
  const char *member;   /* its member's name; null for a plain file */
  const char *header;   /* the first line of the list reached, without its line end */
  size_t header_length;
  tamrel_edition edition; /* of the list reached */
  uint16_t crc;         /* the list reached's CRC, as its header says and its body agrees */
} tamrel_update_step;

typedef enum tamrel_update_status {
  TAMREL_UPDATE_NEWEST = 0,      /* nothing newer is to be found */
  TAMREL_UPDATE_BAD = 1,         /* a diff or list failed its check (or broke the format) */
  TAMREL_UPDATE_TROUBLE = 2,     /* a file could not be read */
  TAMREL_UPDATE_UNREACHABLE = 3  /* newer material exists, but no diff for the list reached */
} tamrel_update_status;

/* How the chain ended, once tamrel_update_next has returned 0. The
 * pointers stay valid until tamrel_update_close. */
typedef struct tamrel_update_outcome {
  tamrel_update_status status;
  /* The file at fault (BAD, TROUBLE), member null for a plain file, and
   * what is wrong, in words; for UNREACHABLE, what newer material there is. */
  const char *operand;
  const char *member;
  const char *detail;
  /* The last list reached: LIST's own when no step was taken. */
  const char *header;
  size_t header_length;
  tamrel_edition edition;
  size_t steps;
  /* BAD for LIST itself, which matches its header with CR LF line ends: it
   * lost its CRs on the way, and is whole otherwise. */
  int start_lost_crs;
} tamrel_update_outcome;

/* Opens the list (a plain file or an archive; in an archive holding more
 * than one list, the newest) and walks the sources: files (plain or
 * archives of any format the archive reader knows) and folders, whose
 * files are taken, not their sub-folders. Without sources the list's own
 * folder is walked. Returns 0 and sets *update; a source or the list that
 * cannot be read shows in the outcome, after the chain has gone as far as
 * it could. -1 for null arguments or when memory runs out. */
TAMREL_API int tamrel_update_open(const char *list, const char *const *sources, size_t source_count,
                                  tamrel_update **update);

/* A full list that checks out is still refused when it holds no entries or
 * NUL bytes, and, unless force is set (before the first step), when it
 * holds fewer than half the entries of the list it would replace: archives
 * of old editions carry truncated ones. */
TAMREL_API void tamrel_update_set_force(tamrel_update *update, int force);

/* Takes the next step: 1 and *step; 0 when the chain ends
 * (tamrel_update_get_outcome says why). */
TAMREL_API int tamrel_update_next(tamrel_update *update, tamrel_update_step *step);

/* Reads the list reached by the last step, from its start after every step
 * and every tamrel_update_rewind: how many bytes, 0 at its end, -1 on a
 * failure (errno set); -1 with EINVAL before the first step. */
TAMREL_API long tamrel_update_read(tamrel_update *update, void *buffer, size_t capacity);
TAMREL_API int tamrel_update_rewind(tamrel_update *update);

/* Writes the list reached by the last step to path, checking it once more
 * on the way (its scratch copy is not trusted blindly), and replaces any
 * file of that name whole or not at all: written beside it, flushed, its
 * owner and permissions kept, renamed over it. Returns 0; an errno value
 * when path cannot be written; TAMREL_UPDATE_UNREADABLE (errno set) when
 * the list reached cannot be read back; TAMREL_UPDATE_CHANGED when it no
 * longer matches its header. Nothing is left behind on failure. */
#define TAMREL_UPDATE_UNREADABLE (-1)
#define TAMREL_UPDATE_CHANGED (-2)
TAMREL_API int tamrel_update_write(tamrel_update *update, const char *path);

TAMREL_API void tamrel_update_get_outcome(const tamrel_update *update, tamrel_update_outcome *outcome);

/* The list's name as given: the member's name when it is an archive's
 * member, else the file's own name without its folder. */
TAMREL_API const char *tamrel_update_list_name(const tamrel_update *update);

/* The name the list of this day (as tamrel_edition_day gives it) is
 * written under: the list's name with the day as its three-digit extension
 * (NODELIST.338 gives NODELIST.345, tqwnet.338 tqwnet.345), else its file's
 * name so changed (an archive's member named without a day), else
 * NODELIST.nnn; a day past 999 is taken modulo 1000. Writes at most
 * capacity bytes, the terminating null included, and returns the name's
 * full length, as snprintf does: 0, and an empty name, for a null update
 * or a negative day. */
TAMREL_API size_t tamrel_update_new_name(const tamrel_update *update, int day, char *name, size_t capacity);

/* A list a dry run would write: its path and its first line. */
typedef struct tamrel_update_planned {
  const char *path;
  const char *header;
  size_t header_length;
} tamrel_update_planned;

/* Whether a run that plans to write planned (the lists it writes, in
 * order) would lose one of them by writing the list whose first line is
 * header under path: 1 when it planned path for the list of another date
 * (the same day a year on takes the same name); 0 when path is free, or
 * planned for the same date (a reissue is written over the first issue);
 * -1 on a null argument. */
TAMREL_API int tamrel_update_name_taken(const tamrel_update_planned *planned, size_t planned_count,
                                        const char *path, const char *header, size_t header_length);

/* Chooses what keeping only the keep newest lists of the network removes,
 * once newest (a path in folder) is written, header being its first line:
 * the files in folder named as newest is (the same stem, in any case, and
 * a three-digit day) whose first line is a header of the same network with
 * a date, ordered by edition (among one date the run's own lists first,
 * then those named for their own day, then by name), past the keep
 * newest. newest itself is never chosen, even behind newer lists. planned: the lists the run writes, on disk already
 * when planned_written is 1; when it is 0 (a dry run) they count as
 * written, in place of files of their names. Calls chosen(context, path)
 * for each, newest first. Returns 0, or an errno value (nothing chosen)
 * when the folder cannot be listed or an argument is null or keep is
 * below 1. */
TAMREL_API int tamrel_update_choose_removals(const char *folder, const char *newest, const char *header,
                                             size_t header_length, long keep,
                                             const tamrel_update_planned *planned, size_t planned_count,
                                             int planned_written,
                                             void (*chosen)(void *context, const char *path), void *context);

TAMREL_API void tamrel_update_close(tamrel_update *update);

#ifdef __cplusplus
}
#endif

#endif
