/* Operands as the companion commands read them: the documents of
 * archive/documents.h (a plain file, every member of any archive), each
 * told apart as a nodelist, a nodediff or anything else by its content
 * (nodelist/classify.h). */
#ifndef TAMREL_NODELIST_INPUTS_H
#define TAMREL_NODELIST_INPUTS_H

#include <stddef.h>

#include "archive/documents.h"
#include "nodelist/classify.h"

#ifdef __cplusplus
extern "C" {
#endif

/* tamrel_input_open with nodelist_classify as the classifier: each
 * document's kind is a nodelist_kind. */
TAMREL_API int tamrel_open_nodelists(const char *path, int flags, tamrel_input **input);

/* A document's kind, for a document of an input opened so. */
static inline nodelist_kind nodelist_kind_of(const tamrel_document *document) {
  return (nodelist_kind)document->kind;
}

#ifdef __cplusplus
}
#endif

#endif
