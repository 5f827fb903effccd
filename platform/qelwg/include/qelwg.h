/* qelwg.h - the functional unit's attributes and its description record (FUDR).
 *
 * The FUDR is the record a unit publishes about itself (name, location, contact, data-phase
 * time-out, product name, unit type); the document manager encodes it at every start and hands
 * it to the session layer, which sends it as the answer to a capability query; the client side
 * decodes it. Its byte layout is in this module's README.md.
 *
 * Attributes are numbered 12-byte entries (qelwdAttribute, qelwdmsg.h). The unit's global
 * attributes are the protocol's limits and the data-phase time-out of the FUDR encoded last in
 * this process (300 seconds until one is encoded).
 *
 * Safe from any thread: the global attributes are guarded by a mutex, and every call works on
 * the caller's buffers or on per-thread storage. Every call returns a result code and catches
 * everything; no exception leaves the library. Usable from C and C++.
 */
#ifndef QELWG_H
#define QELWG_H

#include <stddef.h>
#include <stdint.h>

#include "qelwdmsg.h"

#define QELWG_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

enum {
  QELWG_RC_OK = 0,
  QELWG_RC_BAD_ARGUMENT = 1,     /* null pointer, negative size, or a request for an unknown id */
  QELWG_RC_BUFFER_TOO_SMALL = 2, /* the output buffer cannot hold the result */
  QELWG_RC_BAD_FUDR = 3,         /* the bytes are not a well-formed description record */
  QELWG_RC_INTERNAL = 4,         /* an unexpected failure inside the library; nothing was written */
  QELWG_RC_NO_MEMORY = 105
};

#define QELWG_FU_TYPE_DOC_STORAGE 11000     /* the unit type a capability search asks for */
#define QELWG_FUNAME_MAX 63                 /* bytes; the options record holds 64 with the 0 */
#define QELWG_TEXT_MAX 255                  /* PhysicalLocation, ContactPerson */
#define QELWG_PRODUCT_MAX 63                /* ManufacturerProductName */
#define QELWG_PRODUCT_NAME "Quarrix Varnok"
#define QELWG_DEFAULT_TIMEOUT 300           /* seconds, until a FUDR is encoded */
#define QELWG_FUDR_MAX_SIZE (16 + 2 * QELWG_FUNAME_MAX + 2 * QELWG_TEXT_MAX + 8)

/* A decoded description record. Every text is terminated inside its array. */
typedef struct QelwgFUDR {
  uint32_t FUType;                                   /* 11000 for a document storage unit */
  uint32_t DataTransferTimeOut;                      /* seconds */
  char FUName[QELWG_FUNAME_MAX + 1];
  char PhysicalLocation[QELWG_TEXT_MAX + 1];
  char ContactPerson[QELWG_TEXT_MAX + 1];
  char ManufacturerProductName[QELWG_PRODUCT_MAX + 1];
} QelwgFUDR;

/* Size in bytes of the record qelwgEncodeFUDR makes from these values (texts longer than their
 * limit are cut at a UTF-8 character boundary; a null text counts as ""). Never fails. */
QELWG_API int qelwgEstimateFUDRSize(const char* FUName, const char* PhysicalLocation,
                                    const char* ContactPerson, uint32_t DataTransferTimeOut);

/* Encodes the record into buffer (bufferSize bytes) and writes its length to *length; also makes
 * DataTransferTimeOut the global attribute QELWD_ATTR_DATA_TRANSFER_TIMEOUT. Returns 0,
 * QELWG_RC_BAD_ARGUMENT (null buffer or length) or QELWG_RC_BUFFER_TOO_SMALL (nothing written
 * then, the global attributes unchanged). */
QELWG_API int qelwgEncodeFUDR(const char* FUName, const char* PhysicalLocation,
                              const char* ContactPerson, uint32_t DataTransferTimeOut,
                              int bufferSize, void* buffer, int* length);

/* Decodes length bytes of a record into *out; checks every length against the bytes given.
 * Returns 0, QELWG_RC_BAD_ARGUMENT (no out, a negative length, or no buffer for a
 * positive length) or QELWG_RC_BAD_FUDR (then *out is zeroed). */
QELWG_API int qelwgDecodeFUDR(const void* buffer, int length, QelwgFUDR* out);

/* Bytes of an output buffer of qelwgGetAttr for a source list of n entries: the list header
 * followed by room for n entries. */
#define QELWG_ATTR_BUFFER_SIZE(n) \
  (sizeof(qelwdAttribList) + (size_t)(n) * sizeof(qelwdAttribute))

/* The unit's global attribute list, in identifier order. The record lives in per-thread
 * storage: valid on the calling thread until its next call here. Null only when memory ran
 * out. */
QELWG_API const qelwdAttribList* qelwgGetGlobalAttr(void);

/* Picks from list the entries that request asks for (all of them when request is null or its
 * Count is 0; otherwise those whose AttributeID is among the request's, in the list's order)
 * and writes them into buffer as an attribute list: the buffer starts with a qelwdAttribList
 * whose Entries points to the entries that follow it inside the buffer (so the buffer's first
 * word names the list to send). list may be null or empty: the result has 0 entries.
 * buffer must be suitably aligned (malloc'ed) and hold QELWG_ATTR_BUFFER_SIZE(list->Count).
 * Returns 0, QELWG_RC_BAD_ARGUMENT (null buffer, a request with a negative count or a null id
 * array, an identifier outside 1..QELWD_ATTR_MAX_ID) or QELWG_RC_BUFFER_TOO_SMALL. */
QELWG_API int qelwgGetAttr(const qelwdAttribRequest* request, const qelwdAttribList* list,
                           void* buffer, size_t bufferSize);

#ifdef __cplusplus
}
#endif

#endif /* QELWG_H */
