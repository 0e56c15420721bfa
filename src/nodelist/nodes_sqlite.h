/* A nodelist's editions kept in an SQLite database, one transaction a
 * list, so that a search or a node's history is one query away:
 *
 *   lists(id INTEGER PRIMARY KEY, file, network, date TEXT 'YYYY-MM-DD',
 *         day INTEGER, crc INTEGER)
 *   nodes(list_id, address, zone, region, net, node, point, keyword, name,
 *         location, sysop, phone, speed, flags, line)   index on address
 *   endpoints(list_id, address, protocol, host, port)
 *
 * Kept apart from the rest of the nodes library so that only what loads a
 * database links SQLite. Every value goes in through a bound parameter. */
#ifndef TAMREL_NODELIST_NODES_SQLITE_H
#define TAMREL_NODELIST_NODES_SQLITE_H

#include "nodelist/nodes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tamrel_nodes_db tamrel_nodes_db;

/* Opens the database at path, creating it and its tables when missing.
 * Returns 0 and sets *db; else -1 with *db set all the same when it could
 * be allocated, so that tamrel_nodes_db_error says why (close it after). */
TAMREL_API int tamrel_nodes_db_open(const char *path, tamrel_nodes_db **db);

/* The same for a database that must be there already, one no list is to
 * go into (a history asked of it): a missing file is not made, and is
 * named with the system's reason ("No such file or directory"). */
TAMREL_API int tamrel_nodes_db_open_existing(const char *path, tamrel_nodes_db **db);

/* Begins a list: its name, network (null: none), date ("YYYY-MM-DD", null:
 * none), day number (-1: none) and header CRC (-1: none). An edition the
 * database holds already (same network, date and CRC; the day number in
 * place of a date the header does not give; a CRC known) is not begun: 1.
 * Returns 0 when begun, -1 on failure. */
TAMREL_API int tamrel_nodes_db_begin(tamrel_nodes_db *db, const char *file, const char *network, const char *date,
                                     int day, long crc);

/* The same for a list that may be a network's pointlist (pointlist 1):
 * the lists table says so in its kind column, and a history keeps its
 * editions apart from the network's nodelist. */
TAMREL_API int tamrel_nodes_db_begin_list(tamrel_nodes_db *db, const char *file, const char *network, int pointlist,
                                          const char *date, int day, long crc);

/* Adds an entry and its endpoints to the list begun. Returns 0, or -1. */
TAMREL_API int tamrel_nodes_db_add(tamrel_nodes_db *db, const tamrel_node *node);

/* Ends the list begun: commits it, or with keep 0 rolls it back. Returns 0,
 * or -1. A list whose header gave no CRC is known by its entries: where the
 * database holds one of its network and date (or day number), without a
 * CRC either, with the same entries line for line, it is rolled back and
 * the call returns 1. */
TAMREL_API int tamrel_nodes_db_end(tamrel_nodes_db *db, int keep);

/* Puts every edition the database holds, and the entries of the address in
 * each, into history. Returns 0, or -1. */
TAMREL_API int tamrel_nodes_db_history(tamrel_nodes_db *db, const char *address, tamrel_history *history);

/* Why the last call failed, in words. */
TAMREL_API const char *tamrel_nodes_db_error(const tamrel_nodes_db *db);

TAMREL_API void tamrel_nodes_db_close(tamrel_nodes_db *db);

#ifdef __cplusplus
}
#endif

#endif
