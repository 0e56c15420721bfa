/* Reading a nodelist, a segment or a pointlist line by line, each line
 * handed over as what it is: the header, a comment, an entry with its
 * fields and the address it stands for, a pointlist's Boss line, a
 * nodediff's command, or a line that cannot be an entry and why.
 *
 * The reader is fed the file in pieces of any size and hands each line to
 * a callback as soon as its end is found. Text is never copied but for a
 * line that lies across two pieces, which is gathered in a buffer of fixed
 * size: memory does not grow with the file, and a line longer than readers
 * must take is cut to what they take. Any bytes give lines, never a crash.
 *
 * Lines end at CR LF, LF, a CR not followed by LF, or CRs followed by LF
 * (taken as one line end); the first end-of-file mark 0x1A ends the last
 * line and the file: nothing after it is read. A UTF-8 byte-order mark at
 * the start of the first line is not part of its text. */
#ifndef TAMREL_NODELIST_ENTRY_READER_H
#define TAMREL_NODELIST_ENTRY_READER_H

#include <stddef.h>
#include <stdint.h>

#include "checksum/crc16.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Readers must take lines of this many bytes; a longer one cannot be an
 * entry, and its text is cut to this. */
#define NODELIST_LINE_KEEP 1024

/* A piece of a line: not NUL-terminated, valid only during the callback. */
typedef struct nodelist_text {
  const char *data;
  size_t length;
} nodelist_text;

typedef enum nodelist_line_kind {
  NODELIST_LINE_HEADER = 1,  /* the first line, a comment: the edition and its CRC */
  NODELIST_LINE_COMMENT = 2, /* any other line starting with ';' */
  NODELIST_LINE_ENTRY = 3,   /* keyword,number,name,location,sysop,phone,speed[,flags] */
  NODELIST_LINE_BOSS = 4,    /* Boss,zone:net/node: the node whose points follow */
  NODELIST_LINE_COMMAND = 5, /* in a nodediff: A, C or D and a count */
  NODELIST_LINE_OTHER = 6    /* a line that cannot be an entry: see why */
} nodelist_line_kind;

/* Why a line of kind NODELIST_LINE_OTHER cannot be an entry. */
typedef enum nodelist_line_why {
  NODELIST_WHY_NONE = 0,
  NODELIST_WHY_EMPTY = 1,      /* nothing, or blanks alone */
  NODELIST_WHY_TOO_LONG = 2,   /* more than NODELIST_LINE_KEEP bytes */
  NODELIST_WHY_FIELDS = 3,     /* fewer than seven comma-separated fields */
  NODELIST_WHY_BOSS = 4,       /* a Boss line without an address zone:net/node */
  NODELIST_WHY_NO_COMMAND = 5  /* in a nodediff, where a command belongs */
} nodelist_line_why;

/* The keyword field, as written (case counts). */
typedef enum nodelist_keyword {
  NODELIST_KEYWORD_NODE = 0, /* empty: an ordinary node (or a point under a Boss) */
  NODELIST_KEYWORD_ZONE = 1,
  NODELIST_KEYWORD_REGION = 2,
  NODELIST_KEYWORD_HOST = 3,
  NODELIST_KEYWORD_HUB = 4,
  NODELIST_KEYWORD_PVT = 5,
  NODELIST_KEYWORD_HOLD = 6,
  NODELIST_KEYWORD_DOWN = 7,
  NODELIST_KEYWORD_POINT = 8,
  NODELIST_KEYWORD_BOSS = 9,
  NODELIST_KEYWORD_OTHER = 10 /* unknown: readers take the entry as a node */
} nodelist_keyword;

/* Whether an entry has an address, and if not why. */
typedef enum nodelist_place {
  NODELIST_PLACED = 0,
  NODELIST_PLACE_NO_NET = 1,         /* before any Zone, Region or Host line */
  NODELIST_PLACE_POINT_ALONE = 2,    /* a Point entry not under a Boss line */
  NODELIST_PLACE_HUB_IN_POINTS = 3,  /* a Hub under a Boss line */
  NODELIST_PLACE_IN_DIFF = 4,        /* a line a nodediff adds: it stands nowhere yet */
  /* In a net, or a zone, whose Zone, Region or Host line has a number
   * that is none: in the zone of such a Zone line (its Region and Host
   * lines too), in the net of such a Region or Host line. */
  NODELIST_PLACE_UNDER_NO_NUMBER = 5
} nodelist_place;

typedef enum nodelist_line_end {
  NODELIST_END_CRLF = 0,
  NODELIST_END_LF = 1,
  NODELIST_END_CR = 2,   /* a CR followed by something other than LF */
  NODELIST_END_CRCRLF = 3,
  NODELIST_END_NONE = 4  /* the last line, or one cut by the end-of-file mark */
} nodelist_line_end;

/* The seven fixed fields, as indexes into nodelist_line.field. */
enum {
  NODELIST_FIELD_KEYWORD = 0,
  NODELIST_FIELD_NUMBER = 1,
  NODELIST_FIELD_NAME = 2,
  NODELIST_FIELD_LOCATION = 3,
  NODELIST_FIELD_SYSOP = 4,
  NODELIST_FIELD_PHONE = 5,
  NODELIST_FIELD_SPEED = 6
};

typedef struct nodelist_line {
  int kind;             /* a nodelist_line_kind */
  int why;              /* a nodelist_line_why; NODELIST_WHY_NONE unless kind is OTHER */
  uint64_t line_number; /* 1 for the first line */
  uint64_t offset;      /* of the text's first byte in what was fed */
  /* The line without its line end, the byte-order mark and the blanks
   * (spaces, tabs) at its end; for a line too long, its first
   * NODELIST_LINE_KEEP bytes as they are. The blanks follow it: the
   * first length bytes from text.data, at most NODELIST_LINE_KEEP, are
   * the line as it is. */
  nodelist_text text;
  uint64_t length;      /* in the file: blanks counted, line end and byte-order mark not */
  int end;              /* a nodelist_line_end */
  int byte_order_mark;  /* 1 on a first line that began with one */
  char letter;          /* a comment's or header's letter after ';' (A to Z, a to z), or 0 */

  /* Entries, Boss lines, and OTHER lines of too few fields or a bad Boss:
   * the fields there are, each ending before a comma or the text's end. */
  int keyword;             /* a nodelist_keyword */
  nodelist_text field[7];  /* NODELIST_FIELD_*; empty past field_count */
  nodelist_text flags;     /* all after the comma that ends the speed field; empty without one */
  size_t field_count;      /* commas plus one: more than 7 when there are flags */
  long value;              /* the number field as a number 1 to 32767, or 0 */

  /* The address an entry or Boss line stands for, -1 where it is unknown:
   * the zone of a list or segment without a Zone line above the entry, the
   * region of one without a Zone or Region line or below a Region line
   * whose number is none, the entry's own number when it is none (value 0:
   * the entry stands for no address). A Zone line is z:z/0 (region 0), a
   * Region line z:r/0, a Host line z:n/0, the nodes under them z:n/node;
   * the Boss line z:n/node, its points z:n/node.point (region -1). point
   * is 0 for all but points; region is 0 for a net directly under its
   * zone. All are -1 unless place is NODELIST_PLACED. */
  int place;  /* a nodelist_place */
  long zone, region, net, node, point;

  /* A nodediff's command. */
  char command;    /* 'A', 'C' or 'D' */
  uint32_t count;  /* at least 1 */
} nodelist_line;

/* Receives each line in order. Returns 0 to go on; anything else stops the
 * reading, and feed and finish hand the value back. */
typedef int (*nodelist_line_fn)(void *context, const nodelist_line *line);

typedef struct nodelist_reader nodelist_reader;

/* A reader that hands its lines to take(context, ...). Null when memory
 * runs out or take is null. */
TAMREL_API nodelist_reader *nodelist_reader_new(nodelist_line_fn take, void *context);

/* Takes the next size bytes of the file and hands over the lines they end.
 * Returns 0; the callback's value when it stopped the reading (now or
 * earlier); -1 when reader is null, or data is null with size not 0. */
TAMREL_API int nodelist_reader_feed(nodelist_reader *reader, const void *data, size_t size);

/* Takes what was fed as the whole file and hands over its last line when
 * it has no line end. Returns as feed does; feeding after it is ignored. */
TAMREL_API int nodelist_reader_finish(nodelist_reader *reader);

/* Whether the reading stopped at an end-of-file mark: 1 when one was met,
 * 0 when none was, -1 when reader is null. line is the mark's line (the
 * one it cuts short, or the one it would begin); unread the bytes fed
 * after it, the part of the file that no reader reads (such as a second
 * list joined on), or 0 when they are only what transfers and editors pad
 * a file's end with (more marks, NULs, CR, LF, spaces, tabs). Either may
 * be null. */
TAMREL_API int nodelist_reader_mark(const nodelist_reader *reader, uint64_t *line, uint64_t *unread);

TAMREL_API void nodelist_reader_free(nodelist_reader *reader);

/* Whether a caller wants the lines that stand in net of zone (-1 where the
 * list gives no zone above it, or the number is none): nonzero for yes. */
typedef int (*nodelist_net_fn)(void *context, long zone, long net);

/* Lets a caller that wants only some nets have the lines of the others
 * passed over unread. From now on, after a Zone, Region or Host line (or a
 * pointlist's Boss line) that places the lines below it in a net that
 * want(context, zone, net) refuses, the reader only looks for where each
 * line ends until a line that may place the lines below it elsewhere: one
 * starting with "Zone", "Region", "Host" or "Boss". Such lines, and every
 * line it is unsure of (one ending in a CR alone or CRs before an LF, one
 * across pieces, one the end-of-file mark cuts), are read and handed over
 * as ever, so that every line handed over is exactly what it would be
 * without this, numbers, offsets and addresses alike. The lines passed
 * over are handed over not at all: entries, comments and lines that are
 * no entries alike. The lines of an unwanted net that are handed over
 * carry its address, so a caller still selects from what it gets. The
 * header and the lines above the first Zone, Region or Host line are always
 * read; so is a nodediff whole. A null want reads every line again. */
TAMREL_API void nodelist_reader_want_nets(nodelist_reader *reader, nodelist_net_fn want, void *context);

/* The same in one call, for a file held in memory. */
TAMREL_API int nodelist_read_memory(const void *data, size_t size, nodelist_line_fn take, void *context);

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && __cplusplus >= 201703L
#include <string_view>

namespace tamrel::nodelist {

inline std::string_view view(nodelist_text text) { return {text.data, text.length}; }

}  // namespace tamrel::nodelist
#endif

#endif
