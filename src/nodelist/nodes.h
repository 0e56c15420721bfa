/* A nodelist's entries as records for people, scripts and mailers: the
 * address an entry stands for, its fields, the internet endpoints its
 * flags give, a selection by address pattern, flag, keyword and text, and
 * each entry written as JSON, CSV or a binkp mailer's node line.
 *
 * Everything works on the entry reader's lines (nodelist/entry_reader.h)
 * one at a time and keeps nothing of them: a whole list streams through in
 * the memory of one line. The history of addresses across editions is the
 * exception; it keeps what it is given. */
#ifndef TAMREL_NODELIST_NODES_H
#define TAMREL_NODELIST_NODES_H

#include <stddef.h>

#include "checksum/crc16.h"
#include "nodelist/entry_reader.h"

#ifdef __cplusplus
extern "C" {
#endif

/* An entry this long has at most this many protocol flags. */
#define TAMREL_NODES_MAX_ENDPOINTS 64

/* A way to reach a node over the internet. */
typedef struct tamrel_endpoint {
  const char *protocol; /* "binkp", "ifcico", "telnet" or "vmodem" */
  nodelist_text host;   /* an IPv6 address without its brackets */
  unsigned port;
} tamrel_endpoint;

/* One entry of a list, as the reader handed it over. */
typedef struct tamrel_node {
  const nodelist_line *line;
  /* -1 where unknown: a zone the list does not give (and no default was
   * given), a region outside any; region is -1 for a point too unless the
   * list says it, and for a net directly under its zone. */
  long zone, region, net, node, point;
  size_t endpoint_count;
  tamrel_endpoint endpoint[TAMREL_NODES_MAX_ENDPOINTS];
} tamrel_node;

/* Fills *node from an entry line, its endpoints not yet (none): a lookup
 * pays for them only on the entries it takes. default_zone stands for the
 * zone of an entry the list places in no zone (-1: none). Returns 1 for an
 * entry with an address, 0 for any other line (node untouched): one whose
 * place is not NODELIST_PLACED, or whose number is none (value 0); -1 for
 * null arguments. */
TAMREL_API int tamrel_nodes_describe(const nodelist_line *line, long default_zone, tamrel_node *node);

/* Finds the node's internet endpoints from its flags, for the writers, the
 * table and the database. */
TAMREL_API void tamrel_nodes_find_endpoints(tamrel_node *node);

/* Steps through comma-separated flags: from *at, sets *flag to the next one
 * and moves *at past it. Returns 1, or 0 when none is left. */
TAMREL_API int tamrel_nodes_next_flag(nodelist_text flags, size_t *at, nodelist_text *flag);

/* The address as text: "2:5020/1", a point "2:5020/1.3", "5020/1" without
 * a zone. Writes at most size bytes, NUL included; returns the length. */
TAMREL_API size_t tamrel_nodes_address(const tamrel_node *node, char *buffer, size_t size);

/* The network a header names, ";A NAME Nodelist for ..." (or "NODELIST")
 * or ";A NAME Pointlist for ...": TAMREL_NODES_NODELIST or
 * TAMREL_NODES_POINTLIST and *name (a piece of header), or 0 when it names
 * none (a segment's ";A Zone Nodelist for ..." names its level: Zone,
 * Region, Net, Host or Hub name none). */
#define TAMREL_NODES_NODELIST 1
#define TAMREL_NODES_POINTLIST 2

/* What a header says the list is, whether or not it names a network
 * (";A Region 70 Pointlist for ..." names none): TAMREL_NODES_POINTLIST,
 * or TAMREL_NODES_NODELIST for anything else. */
TAMREL_API int tamrel_nodes_list_kind(const char *header, size_t length);

/* An address ([zone:]net/node[.point], numbers of up to 32767) as the
 * entries' addresses are written: no leading zeros, no ".0" for the node
 * itself ("07:0100/1.0" is "7:100/1"). Returns its length, or -1 when it is
 * no such address or does not fit in size bytes with its NUL. */
TAMREL_API long tamrel_nodes_canonical_address(const char *address, char *buffer, size_t size);
TAMREL_API int tamrel_nodes_network(const char *header, size_t length, nodelist_text *name);

/* ---- Selection ---- */

typedef struct tamrel_nodes_selection tamrel_nodes_selection;

/* An empty selection, which takes every entry; null when memory runs out. */
TAMREL_API tamrel_nodes_selection *tamrel_nodes_selection_new(void);
TAMREL_API void tamrel_nodes_selection_free(tamrel_nodes_selection *selection);

/* Each kind added must hold; what is added of one kind are alternatives.
 * A pattern is [ZONE:]NET[/NODE[.POINT]], each part a number or "*": a
 * missing zone is any, a missing node any node and point, a missing point
 * point 0. Returns 0; -1 when the pattern is malformed, with why (a
 * static string naming the part) set; -2 when memory runs out. */
TAMREL_API int tamrel_nodes_select_address(tamrel_nodes_selection *selection, const char *pattern,
                                           const char **why);
/* The same pattern as a kind of its own: it must hold besides the
 * patterns above, not as one more alternative to them (a history follows
 * its address within what they take). Each one given must hold. Returns
 * as tamrel_nodes_select_address does. */
TAMREL_API int tamrel_nodes_narrow_address(tamrel_nodes_selection *selection, const char *pattern,
                                           const char **why);
/* FLAG matches FLAG and FLAG:anything, case counting. */
TAMREL_API int tamrel_nodes_select_flag(tamrel_nodes_selection *selection, const char *flag);
/* A keyword as listed, any case; "Node" for a plain node (or a point
 * without one); "Point" takes every point. */
TAMREL_API int tamrel_nodes_select_keyword(tamrel_nodes_selection *selection, const char *keyword);
/* A substring of system name, location or sysop, any case, '_' and ' '
 * alike. */
TAMREL_API int tamrel_nodes_select_text(tamrel_nodes_selection *selection, const char *text);

/* Whether every address pattern added, or one narrowing pattern, names a
 * net, and a zone or default_zone stands for the zone the list may leave
 * out: then the selection takes nodes of a few nets only, and a reader can
 * pass over the others (nodelist_reader_want_nets with
 * tamrel_nodes_want_net). 0 for a selection without address patterns. */
TAMREL_API int tamrel_nodes_selection_pins_nets(const tamrel_nodes_selection *selection, long default_zone);

/* The nodelist_net_fn of a selection that pins nets: context is a
 * tamrel_nodes_want, zone -1 a list's zone left out. */
typedef struct tamrel_nodes_want {
  const tamrel_nodes_selection *selection;
  long default_zone;
} tamrel_nodes_want;
TAMREL_API int tamrel_nodes_want_net(void *context, long zone, long net);

/* Whether line is the Zone, Region or Host line of a net want refuses, with
 * a number of its own: the reader hands such lines over, and the selection
 * would take none of them, since each is node 0 of its net. A line of no
 * number is not passed over: it is its reader's to warn of. */
TAMREL_API int tamrel_nodes_passed_over(const tamrel_nodes_want *want, const nodelist_line *line);

/* Whether the selection takes the node. */
TAMREL_API int tamrel_nodes_selected(const tamrel_nodes_selection *selection, const tamrel_node *node);

/* ---- Writing ---- */

typedef void (*tamrel_nodes_write_fn)(void *context, const char *data, size_t size);

/* One JSON object and a line end: address, zone, region, net, node, point,
 * keyword, name, location, sysop, phone, speed, flags, internet, list,
 * line. Bytes that are not UTF-8 become U+FFFD. */
TAMREL_API void tamrel_nodes_write_json(const tamrel_node *node, const char *list, tamrel_nodes_write_fn write,
                                        void *context);

/* The same record into a buffer rather than through a callback, for a
 * caller that gathers many: tamrel_nodes_json_room gives the most it can
 * take (a little more than it writes), tamrel_nodes_json writes it into
 * buffer, which has that room, and returns the bytes of the record. */
TAMREL_API size_t tamrel_nodes_json_room(const tamrel_node *node, const char *list);
TAMREL_API size_t tamrel_nodes_json(const tamrel_node *node, const char *list, char *buffer);

/* The CSV header row, and one node's row (RFC 4180, CR LF ends). */
TAMREL_API void tamrel_nodes_write_csv_header(tamrel_nodes_write_fn write, void *context);
TAMREL_API void tamrel_nodes_write_csv(const tamrel_node *node, tamrel_nodes_write_fn write, void *context);

/* A binkp mailer's "node ADDRESS@DOMAIN HOST[:PORT][;HOST2...] -" line and
 * a line end. Returns 1, or 0 (nothing written) when the node has no binkp
 * endpoint. */
TAMREL_API int tamrel_nodes_write_binkd(const tamrel_node *node, const char *domain, tamrel_nodes_write_fn write,
                                        void *context);

/* The addresses of one list that have had their binkd line: a mailer takes
 * one line an address, so a Region numbered like its Zone, and a node
 * listed twice in its net, get none of their own. Memory stays flat: the
 * node numbers of the net being read, the zones whose own address has had
 * its line, and the last point. */
typedef struct tamrel_nodes_binkd_once tamrel_nodes_binkd_once;
TAMREL_API tamrel_nodes_binkd_once *tamrel_nodes_binkd_once_new(void);
/* Whether node's address has had its line; tamrel_nodes_binkd_once_mark says it has. */
TAMREL_API int tamrel_nodes_binkd_once_seen(const tamrel_nodes_binkd_once *once, const tamrel_node *node);
TAMREL_API void tamrel_nodes_binkd_once_mark(tamrel_nodes_binkd_once *once, const tamrel_node *node);
TAMREL_API void tamrel_nodes_binkd_once_free(tamrel_nodes_binkd_once *once);

/* Whether the node carries IBN (it wants binkp) at all. */
TAMREL_API int tamrel_nodes_has_flag(const tamrel_node *node, const char *flag);

/* ---- History ---- */

/* The fields an entry's history compares, in this order. */
#define TAMREL_HISTORY_FIELDS 7
TAMREL_API const char *tamrel_history_field_name(size_t index);

typedef struct tamrel_history tamrel_history;

TAMREL_API tamrel_history *tamrel_history_new(void);
TAMREL_API void tamrel_history_free(tamrel_history *history);

/* Starts an edition: its date "YYYY-MM-DD" ("" when unknown: older than
 * any), and a name for it. Returns 0, or -1 when memory runs out. */
TAMREL_API int tamrel_history_edition(tamrel_history *history, const char *date, const char *name);

/* The same for an edition of a network, as its header names it (NULL or ""
 * when it names none), and whether it is the network's pointlist rather
 * than its nodelist. Networks number their nodes each on its own, so an
 * address's history follows the editions of its network only, and an
 * address missing from another network's edition has not left; nor has a
 * node from a pointlist, which lists points. Names are alike whatever
 * their case. */
TAMREL_API int tamrel_history_edition_in(tamrel_history *history, const char *network, int pointlist,
                                         const char *date, const char *name);

/* Adds an entry to the edition last started; fields are the values of the
 * TAMREL_HISTORY_FIELDS fields (keyword, name, location, sysop, phone,
 * speed, flags). A second entry of one address in an edition is ignored.
 * Returns 0, or -1 when memory runs out or no edition was started. */
TAMREL_API int tamrel_history_entry(tamrel_history *history, const char *address,
                                    const char *const fields[TAMREL_HISTORY_FIELDS]);

/* The same with the node's own fields. */
TAMREL_API int tamrel_history_node(tamrel_history *history, const tamrel_node *node);

typedef enum tamrel_history_what {
  TAMREL_HISTORY_APPEARED = 1,
  TAMREL_HISTORY_CHANGED = 2,
  TAMREL_HISTORY_LEFT = 3
} tamrel_history_what;

typedef struct tamrel_history_change {
  const char *date; /* "" when the edition has none */
  const char *edition; /* its name */
  const char *address;
  int what; /* a tamrel_history_what */
  /* For APPEARED every field (old values ""), for CHANGED those that
   * changed, for LEFT none. */
  size_t count;
  const char *field[TAMREL_HISTORY_FIELDS];
  const char *old_value[TAMREL_HISTORY_FIELDS];
  const char *new_value[TAMREL_HISTORY_FIELDS];
  const char *network; /* as the edition's header names it; "" when it names none */
  size_t networks;     /* how many networks, of those named, the history holds editions of */
} tamrel_history_change;

typedef void (*tamrel_history_fn)(void *context, const tamrel_history_change *change);

/* Orders the editions by date (editions of one date as they came) and hands
 * over each change from one to the next, edition by edition, the addresses
 * of one in order of first appearance. Returns the number of changes, or -1 when memory runs
 * out. */
TAMREL_API long tamrel_history_walk(tamrel_history *history, tamrel_history_fn take, void *context);

#ifdef __cplusplus
}
#endif

#endif
