/* Compiling a network's nodelist from its segments, as a coordinator does
 * every week: the current segment of each part from the master folder,
 * the new ones from the submission folders (checked, taken into the master
 * or refused and filed under bad/), put together in address order under a
 * header dated and stamped with the CRC, the entries that readers trip
 * over commented out as ;E lines, then the nodediff against the newest
 * earlier list and the ZIP archives.
 *
 * Segments are told apart by their first entry (Zone, Region, Host or Hub
 * and its number), never by their file names. Every line is read through
 * the entry reader; the findings of lint's rules are reported as
 * warnings, never acted on. */
#ifndef TAMREL_NODELIST_MAKE_H
#define TAMREL_NODELIST_MAKE_H

#include <stddef.h>
#include <stdint.h>

#include "checksum/crc16.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What is made, and so which segments are its parts. */
typedef enum tamrel_make_level {
  TAMREL_MAKE_COMPOSITE = 0, /* the whole list: its parts are zones */
  TAMREL_MAKE_ZONE = 1,      /* the zone's own part, its regions and the nets directly under it */
  TAMREL_MAKE_REGION = 2,    /* the region's own part and its nets */
  TAMREL_MAKE_NET = 3,       /* the net's own part and its hubs */
  TAMREL_MAKE_HUB = 4        /* the hub's own part alone */
} tamrel_make_level;

/* Reads "composite", "zone 2", "region 24", "net 5020" or "hub 5020/100".
 * Returns 0 and fills the level and numbers (number: the zone, region or
 * net; hub: the hub's number, else 0), -1 when the text is none of them. */
TAMREL_API int tamrel_make_parse_level(const char *text, int *level, long *number, long *hub);

typedef struct tamrel_make_options {
  const char *name;  /* the network's name in the header */
  int level;         /* a tamrel_make_level */
  long number, hub;  /* as tamrel_make_parse_level gives them */
  const char *master; /* folder */
  const char *const *submissions; /* folders or files; may be none */
  size_t submission_count;
  const char *copyright, *prologue, *epilogue; /* files, or null */
  const char *output;     /* folder */
  const char *list_name;  /* "NODELIST" */
  const char *diff_name;  /* "NODEDIFF" */
  int zip;                /* 1: the ZIP archives beside the plain files */
  int year, month, day;   /* the list's date */
  int test;               /* 1: check and report, write nothing, move nothing */
  const char *config;     /* the file these options were read from, or null: never taken for a submission */
} tamrel_make_options;

typedef enum tamrel_make_event_kind {
  TAMREL_MAKE_ACCEPTED = 1,   /* a submission taken into the master (part, file) */
  TAMREL_MAKE_UNCHANGED = 2,  /* a submission the same as the master's part; removed */
  TAMREL_MAKE_REFUSED = 3,    /* a submission refused (detail: why); filed under bad/ */
  TAMREL_MAKE_SUPERSEDED = 4, /* a submission a newer one for its part replaces; filed under bad/ */
  TAMREL_MAKE_COMMENTED = 5,  /* an entry written as ;E (line in the list, detail: the finding) */
  TAMREL_MAKE_WARNING = 6,    /* a finding of lint's rules in the list (line, rule, detail) */
  TAMREL_MAKE_TROUBLE = 7,    /* the list cannot be made, or a file not written or moved (detail) */
  TAMREL_MAKE_LIST = 8,       /* the list made (file, crc, lines, parts, parts_new) */
  TAMREL_MAKE_DIFF = 9,       /* the nodediff made (file; detail: the list it starts from) */
  TAMREL_MAKE_ARCHIVE = 10,   /* an archive written (file) */
  TAMREL_MAKE_REMOVED = 11    /* a nodediff (or its archive) an earlier run left for this date, which
                                 no longer leads to its list, removed (file, detail: why) */
} tamrel_make_event_kind;

/* One line of the report. The pointers are valid during the callback only. */
typedef struct tamrel_make_event {
  int kind;            /* a tamrel_make_event_kind */
  const char *file;    /* the file it is about, as a path; null for none */
  const char *member;  /* its member's name in an archive; null for a plain file */
  const char *part;    /* "zone 2", "net 5020", ...; null when none */
  const char *rule;    /* for a warning: lint's rule */
  const char *detail;  /* why, or what, in words; null when nothing more */
  uint64_t line;       /* in the list made, for COMMENTED and WARNING; else 0 */
  uint16_t crc;        /* for LIST */
  uint64_t lines;      /* for LIST */
  size_t parts, parts_new; /* for LIST */
} tamrel_make_event;

typedef void (*tamrel_make_report_fn)(void *context, const tamrel_make_event *event);

typedef enum tamrel_make_status {
  TAMREL_MAKE_OK = 0,        /* made, nothing refused or commented out */
  TAMREL_MAKE_WITH_FAULTS = 1, /* made, but something was refused or commented out */
  TAMREL_MAKE_NOT_MADE = 2   /* not made: see the TROUBLE event */
} tamrel_make_status;

/* Makes the list as the options say, reporting as it goes. With test set,
 * everything is checked and reported and nothing is written or moved.
 * Returns a tamrel_make_status; -1 for null arguments. */
TAMREL_API int tamrel_make_run(const tamrel_make_options *options, tamrel_make_report_fn report, void *context);

/* Why a list_name or diff_name cannot serve, or NULL when both can. Each
 * is a file name in the output folder, not a path, and the two must differ
 * in more than letter case: the diff written under the list's name would
 * take the list's place. *which is set to 0 for list_name, 1 for diff_name. */
TAMREL_API const char *tamrel_make_names_fault(const char *list_name, const char *diff_name, int *which);

/* The day of the year (1 to 366) and the week day (0 Sunday to 6) of a
 * date; -1 for a date that does not exist. */
TAMREL_API int tamrel_make_day_number(int year, int month, int day);
TAMREL_API int tamrel_make_week_day(int year, int month, int day);

/* The date a list made on year-month-day is for: that day when it falls on
 * the publish week day (0 Sunday to 6), else the next such day. Returns 0,
 * or -1 for a date that does not exist or a week day out of range. */
TAMREL_API int tamrel_make_next_publish_day(int year, int month, int day, int publish, int *out_year, int *out_month,
                                            int *out_day);

/* The list's first line without its line end:
 * ";A NAME Nodelist for Friday, January 3, 1997 -- Day number 003 : 02616".
 * Writes at most capacity bytes with a NUL; returns the length it needs,
 * -1 for a date that does not exist. */
TAMREL_API int tamrel_make_header(const char *name, int year, int month, int day, uint16_t crc, char *buffer,
                                  size_t capacity);

#ifdef __cplusplus
}
#endif

#endif
