/* qelxslm.h - the client library over the Salutation Manager: capability queries and the
 * document requests (list, retrieve, store, copy, move, delete) that programs send to a
 * document storage unit.
 *
 * Every request opens a connection of its own to the unit's Salutation Manager, runs one
 * command exchange and closes the connection again, so the calls are safe from any number of
 * threads at once. qelxsForceClose ends every request that is pending when it is called; those
 * requests return QELXS_RC_CLOSED. qelxsSetTimeOut bounds each wait for the other side.
 *
 * A unit is named by its SLMID (all zero: the local document manager, found at Bind and Port of
 * the registry key "...\Salutation Manager") and its hFU, the handle the unit gave in its
 * capability answer. A unit refuses any other hFU with QELXS_RC_SLM and detail 1; after a
 * restart of the unit the caller asks for its capability again.
 *
 * Records that the library returns are new: free each with qelxsFreeBuffer() (one call frees
 * the record with every text and entry it points to). The records live in memory only and have
 * the natural layout of the host.
 *
 * User and password: texts for a remote unit; null or "" for the local manager. No password
 * is ever traced.
 *
 * Every call returns an int result code (0 = success); none throws. *detail arguments may be
 * null; they are set to 0 on success.
 */
#ifndef QELXSLM_H
#define QELXSLM_H

#include <stdint.h>

#define QELXS_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Result codes ----------------------------------------------------------------------- */
enum {
  QELXS_RC_OK = 0,
  QELXS_RC_INVALID_ARG = 87,   /* a null pointer, a value out of range, a request without data */
  QELXS_RC_NO_MEMORY = 105,    /* memory ran out */
  QELXS_RC_SLM = 10000,        /* failure in the Salutation Manager; detail its code (below) */
  QELXS_RC_NO_UNIT = 10001,    /* no document storage unit answers there; detail errno or 0 */
  QELXS_RC_NACK = 10003,       /* the unit answered with a NACK; detail the NACK code */
  QELXS_RC_CLOSED = 10004,     /* the session was closed by the other side, or force-closed */
  QELXS_RC_TIMEOUT = 10005,    /* no answer within the time-out */
  QELXS_RC_FILE = 10006        /* a local file could not be read or written; detail errno */
};

/* Details of QELXS_RC_SLM. */
enum {
  QELXS_DETAIL_BAD_HANDLE = 1,            /* the hFU is not the unit's handle */
  QELXS_DETAIL_PROTOCOL = 2,              /* the other side broke the message or frame rules */
  QELXS_DETAIL_NOT_AVAILABLE = 3,         /* the unit is being withdrawn or has ended */
  QELXS_DETAIL_TOO_MANY_SESSIONS = 4,
  QELXS_DETAIL_ANONYMOUS = 5,             /* a session without credentials is not allowed */
  QELXS_DETAIL_AUTHENTICATION = 6,        /* unknown user or wrong password */
  QELXS_DETAIL_NOT_INITIALIZED = 0x10000100, /* qelxsInitializeD was not called */
  QELXS_DETAIL_BAD_SLMID = 0x10000110     /* the SLMID is malformed */
};

/* The unit type a capability search or query asks for: a document storage unit. */
#define QELXS_FU_DOC_STORAGE 11000

/* Default time-out of each wait for the other side, in seconds. */
#define QELXS_DEFAULT_TIMEOUT 30

/* Largest data segment of one TransferDataBlock. */
#define QELXS_MAX_SEGMENT 62000

/* ---- Identifiers ------------------------------------------------------------------------ */

/* Which Salutation Manager a unit is reached through; passed by value. All zero: the local
 * document manager. Otherwise byte 0 is 1, bytes 1 to 4 the IPv4 address, bytes 5 and 6 the
 * port (big-endian), the rest zero. */
typedef struct SLMID {
  uint8_t bytes[16];
} SLMID;

/* ---- Capability ------------------------------------------------------------------------- */

/* One unit found by a search (148 bytes). Texts are zero-terminated. */
typedef struct QelxsSearchEntry {
  SLMID slmId;
  int32_t hFU;
  char name[64];
  char ManufacturerProductName[64];
} QelxsSearchEntry;

typedef struct QelxsSearchResult {
  int32_t count;
  QelxsSearchEntry* entries;   /* count entries */
} QelxsSearchResult;

/* The answer of one unit. Texts are zero-terminated. */
typedef struct QelxsCapability {
  SLMID slmId;                        /* byte 0: how the unit was reached */
  int32_t hFU;                        /* byte 16: the unit's handle (its PreferedFUHandle) */
  int32_t reserved[3];                /* 0 */
  char name[128];                     /* byte 32: the unit's name */
  char ManufacturerProductName[128];  /* byte 160: "Quarrix Varnok" for the document manager */
  int32_t fudrLength;
  const uint8_t* fudr;                /* the unit's description record as it came, opaque */
} QelxsCapability;

/* ---- Lists ------------------------------------------------------------------------------ */

/* A text pointer of a list entry is null when the text is absent (empty); present texts are
 * zero-terminated copies of the unit's counted texts. */
typedef struct QelxsFolderEntry {
  int32_t folderId;
  const char* owner;
  const char* comment;          /* the folder's name */
  const char* createDateTime;   /* 14 digits YYYYMMDDhhmmss */
  const int32_t* docCount;      /* documents in the folder; null when the unit gives none */
} QelxsFolderEntry;

typedef struct QelxsFolderList {
  int32_t count;
  QelxsFolderEntry* entries;
} QelxsFolderList;

typedef struct QelxsDocEntry {
  int32_t documentId;
  const char* owner;
  const char* comment;          /* in folder 30002: the error record */
  const char* createDateTime;   /* 14 digits YYYYMMDDhhmmss */
  const int32_t* docSize;       /* data bytes of the whole document */
  const int32_t* blockCount;    /* blocks of the document */
} QelxsDocEntry;

typedef struct QelxsDocList {
  int32_t count;
  QelxsDocEntry* entries;
} QelxsDocList;

/* ---- Requests --------------------------------------------------------------------------- */

/* Where a retrieved document goes. */
enum {
  QELXS_DEST_FILE = 0,      /* the data are written to fileName */
  QELXS_DEST_KEEP = 1       /* the data stay at the source; a data handle is returned */
};

typedef struct QelxsDataDestination {
  int32_t kind;             /* QELXS_DEST_* */
  int32_t reserved[6];      /* 0 */
  const char* fileName;     /* kind 0: the file the data go to (an existing one is replaced) */
} QelxsDataDestination;

typedef struct QelxsRetrieveRequest {
  int32_t folderId;
  int32_t documentId;
  const QelxsDataDestination* destination;
  int32_t startBlock;       /* 0: from the first block */
  int32_t endBlock;         /* 0: up to the last block */
} QelxsRetrieveRequest;

/* Where the data of a stored document come from. */
enum {
  QELXS_SOURCE_NONE = 0,    /* no data: a document complete without them (a record in 30002) */
  QELXS_SOURCE_DATA = 1,    /* the caller's blocks follow in the session (a device's store) */
  QELXS_SOURCE_PULL = 2     /* the storing unit pulls the data by *dataHandle from the unit
                               named by hFU and slmId */
};

/* One block of a device's store: its data format code and its data, either the whole file
 * fileName or, when fileName is null, length bytes at data. */
typedef struct QelxsStoreBlock {
  uint32_t dataFormatCode;
  const char* fileName;
  const void* data;
  uint64_t length;
} QelxsStoreBlock;

typedef struct QelxsStoreData {
  int32_t blockCount;            /* 1 or more */
  const QelxsStoreBlock* blocks;
  int32_t segmentSize;           /* bytes of data in one TransferDataBlock, 1..62000; 0: 62000 */
} QelxsStoreData;

typedef struct QelxsDataSource {
  int32_t kind;                  /* QELXS_SOURCE_* */
  int32_t hFU;                   /* kind 2: the source unit */
  SLMID slmId;                   /* kind 2: its Salutation Manager */
  int32_t reserved;              /* 0 */
  const QelxsStoreData* data;    /* kind 1: the blocks; else null */
} QelxsDataSource;

typedef struct QelxsStoreRequest {
  int32_t folderId;
  const QelxsDataSource* dataSource;
  const int32_t* dataHandle;     /* kind 2: the data handle at the source; else may be null */
  const int32_t* storeMode;      /* 1 (or 2); null counts as 1 */
  const char* owner;             /* null: none */
  const char* comment;           /* null: none */
} QelxsStoreRequest;

typedef struct QelxsCopyRequest {
  int32_t sourceFolderId;
  int32_t documentId;
  const int32_t* destinationFolderId;
  const int32_t* flag;           /* 0 or 1, passed to the cabinet; null counts as 0 */
} QelxsCopyRequest;
typedef QelxsCopyRequest QelxsMoveRequest;

typedef struct QelxsDeleteRequest {
  int32_t folderId;
  int32_t documentId;
} QelxsDeleteRequest;

/* ---- Calls ------------------------------------------------------------------------------ */

/* Begin and end use of the library; the calls nest. Requests made before the first
 * qelxsInitializeD or after the last qelxsTerminateD give QELXS_RC_SLM with detail
 * QELXS_DETAIL_NOT_INITIALIZED. The last qelxsTerminateD ends every pending request (as
 * qelxsForceClose) and waits until each has returned. */
QELXS_API int qelxsInitializeD(int* detail);
QELXS_API int qelxsTerminateD(int* detail);

/* The time-out of each wait for the other side, 1 to 86400 seconds (for every thread). */
QELXS_API int qelxsSetTimeOut(int seconds);

/* Ends every request pending now, at once: each returns QELXS_RC_CLOSED. Later requests run
 * as usual. */
QELXS_API int qelxsForceClose(void);

/* Asks the local manager and every known peer (the Peers directory of the Salutation Manager
 * key) for their units of type fuType (QELXS_FU_DOC_STORAGE); a nonzero slmId asks that manager
 * only. Managers that do not answer are left out. *result is new; free it with
 * qelxsFreeBuffer(). QELXS_RC_NO_UNIT when no unit was found. */
QELXS_API int qelxsSearchCapability(SLMID slmId, int fuType, QelxsSearchResult** result,
                                    int* detail);

/* Asks one manager for its unit: host null or "" with a zero slmId, the local manager; host
 * null with a nonzero slmId, the manager it names; a host name ("name" or "name:port", port
 * 11010 when none) with a zero slmId, the manager there, which is then added to the Peers
 * directory (the record's slmId names it). A nonzero slmId wins over a host name. reserved
 * must be 0. *record is new; free it with qelxsFreeBuffer(). */
QELXS_API int qelxsGetFUCapabilityD(const char* host, SLMID slmId, int fuType, int reserved,
                                    QelxsCapability** record, int* detail);

/* The folders of the unit. *list is new; free it with qelxsFreeBuffer(). */
QELXS_API int qelxsListFolder(SLMID slmId, int hFU, const char* user, const char* password,
                              QelxsFolderList** list, int* detail);

/* The documents of one folder. *list is new; free it with qelxsFreeBuffer(). */
QELXS_API int qelxsListFolderDoc(SLMID slmId, int hFU, const char* user, const char* password,
                                 int folderId, QelxsDocList** list, int* detail);

/* Retrieves a document. Destination kind 1: the unit keeps it open and *handle receives the
 * data handle (for a later store with data source kind 2). Kind 0: the document's data (every
 * block, in order) go to fileName and *handle is 0: they are written to a new file beside it,
 * flushed, and renamed over fileName, which an existing file (or a symbolic link, itself never
 * followed) is replaced by whole. After a failure fileName is as it was and the new file gone. */
QELXS_API int qelxsRetrieveDoc(SLMID slmId, int hFU, const char* user, const char* password,
                               const QelxsRetrieveRequest* request, int* handle, int* detail);

/* Stores a document; *documentId receives its number in the folder it was stored into. */
QELXS_API int qelxsStoreDoc(SLMID slmId, int hFU, const char* user, const char* password,
                            const QelxsStoreRequest* request, int* documentId, int* detail);

/* As qelxsStoreDoc, and further:
 * - for a pulled store (data source kind 2) the wait for the unit's final answer (ACK or NACK)
 *   is bounded by answerTimeOut seconds (0 to 86400; 0: the library's time-out) instead of
 *   the time-out, since the unit answers only once it has fetched the whole document; every
 *   other wait keeps the time-out;
 * - nackText (may be null, then nackTextSize is not read; else nackTextSize is 1 or more)
 *   receives the text of the NACK that ended the store, zero-terminated and cut on a UTF-8
 *   character boundary to fit nackTextSize bytes; it is "" when the store ended otherwise or
 *   the NACK carried no text. A unit that relays a failure of its own fetch says which it was
 *   there ("Nack received", "Session closed", "Timeout", "Open error"). */
QELXS_API int qelxsStoreDocEx(SLMID slmId, int hFU, const char* user, const char* password,
                              const QelxsStoreRequest* request, int answerTimeOut,
                              int* documentId, int* detail, char* nackText, int nackTextSize);

/* Copies (moves) a document; *documentId receives the new document's number. */
QELXS_API int qelxsCopyDoc(SLMID slmId, int hFU, const char* user, const char* password,
                           const QelxsCopyRequest* request, int* documentId, int* detail);
QELXS_API int qelxsMoveDoc(SLMID slmId, int hFU, const char* user, const char* password,
                           const QelxsMoveRequest* request, int* documentId, int* detail);

QELXS_API int qelxsDeleteDoc(SLMID slmId, int hFU, const char* user, const char* password,
                             const QelxsDeleteRequest* request, int* detail);

/* Frees a record or list that the library returned; null is harmless. A pointer the library
 * did not return (or already freed) is refused with QELXS_RC_INVALID_ARG and left alone. */
QELXS_API int qelxsFreeBuffer(void* buffer);

/* ---- Helpers ---------------------------------------------------------------------------- */

/* The SLMID of the manager at host ("name" or dotted IPv4) and port; host null or "" gives the
 * zero SLMID of the local manager. QELXS_RC_NO_UNIT when the name cannot be resolved. */
QELXS_API int qelxsMakeSLMID(const char* host, int port, SLMID* slmId);

/* A short English text for a result code and its detail, e.g. "negative acknowledgement
 * (NACK code 128)". Always zero-terminated within size bytes; returns buffer. */
QELXS_API const char* qelxsResultText(int rc, int detail, char* buffer, int size);

#ifdef __cplusplus
}
#endif

#endif /* QELXSLM_H */
