/* qelwdmsg.h - the functional unit's messages: tags, limits, result codes of the message coder
 * and the decoded bodies that the decoder (qelwd.h) hands out and the command encoders
 * (qelwe.h) take.
 *
 * A message is the byte string that one encoder call produces and one decoder call reads; the
 * session layer carries one message per frame without looking into it. The byte layout of
 * every message is described in platform/qelwu/README.md; it is little-endian and fixed.
 *
 * The decoded bodies are in-memory records with the natural layout of the host; only the
 * records of qeldf.h (QelDfFolderDescription, QelDfDocDescription, qelwdDBD, Flags) and
 * qelwdAttribute are carried on the wire exactly as laid out. Texts in a decoded body are
 * counted byte strings (the length decides); the decoder also puts a terminator after each, so
 * Text[Length] is 0.
 *
 * Usable from C and C++. Nothing here has state.
 */
#ifndef QELWDMSG_H
#define QELWDMSG_H

#include <stddef.h>
#include <stdint.h>

#include "qeldf.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Tags ------------------------------------------------------------------------------- */

enum {
  QELWD_TAG_ACK = 0,
  QELWD_TAG_NACK = 1,
  QELWD_TAG_REQUEST_DATA_TRANSFER = 100,
  QELWD_TAG_DATA_BLOCK_DESCRIPTION = 101,
  QELWD_TAG_TRANSFER_DATA_BLOCK = 102, /* document data, and folder and document list pieces */
  QELWD_TAG_REQUEST_NEXT_DATA = 103,
  QELWD_TAG_GET_ATTR = 200,
  QELWD_TAG_GET_GLOBAL_ATTR = 201,
  QELWD_TAG_SET_ATTR = 202,
  QELWD_TAG_RETRIEVE_DOC = 11000,
  QELWD_TAG_STORE_DOC = 11001,
  QELWD_TAG_LIST_FOLDER_DOC = 11002,
  QELWD_TAG_LIST_FOLDER = 11003,
  QELWD_TAG_DELETE_DOC = 11004,
  QELWD_TAG_CHANGE_DOC_DESC = 11005,
  QELWD_TAG_COPY_DOC = 11006,
  QELWD_TAG_MOVE_DOC = 11007,
  QELWD_TAG_CREATE_FOLDER = 11008,
  QELWD_TAG_CHANGE_FOLDER_DESC = 11009,
  QELWD_TAG_DELETE_FOLDER = 11010
};

/* ---- Limits ----------------------------------------------------------------------------- */

#define QELWD_HEADER_SIZE 8        /* uint16 tag, uint16 reserved 0, uint32 sequence number */
#define QELWD_MAX_MESSAGE 65535    /* bytes of one message, header included */
#define QELWD_MAX_TEXT 1024        /* owner, comment and NACK texts, in bytes */
#define QELWD_MAX_DATA 62000       /* data bytes of one TransferDataBlock */
#define QELWD_MAX_LIST 20          /* descriptions in one list piece */
#define QELWD_MAX_ATTRIBUTES 64    /* entries of an attribute list or request */
#define QELWD_SLMID_SIZE 16

/* ---- Values of fields ------------------------------------------------------------------- */

/* StoreDoc DataSource */
enum {
  QELWD_SOURCE_IN_SESSION = 0, /* the data follow in this session */
  QELWD_SOURCE_PULL = 2        /* pulled by DataHandle from the unit SourceFUHandle/SourceSLMID */
};

/* RetrieveDoc DataDestination (the retrieve mode) */
enum {
  QELWD_DEST_SEND_NOW = 0,     /* the blocks are sent in this session */
  QELWD_DEST_DEFERRED = 1      /* only opened; the ACK carries an export handle */
};

/* TransferDataBlock DataType */
enum {
  QELWD_DATA_DOCUMENT = 0,     /* a piece of a document's block */
  QELWD_DATA_FOLDER_LIST = 1,  /* a folder-list piece: QelDfFolderDescription records */
  QELWD_DATA_DOC_LIST = 2      /* a document-list piece: QelDfDocDescription records */
};

/* Attribute identifiers. */
enum {
  QELWD_ATTR_DATA_TRANSFER_TIMEOUT = 1, /* seconds of a data phase */
  QELWD_ATTR_MAX_DATA_SIZE = 2,         /* bytes of one TransferDataBlock (62000) */
  QELWD_ATTR_MAX_LIST_RECORDS = 3,      /* descriptions in one list piece (20) */
  QELWD_ATTR_PROTOCOL_VERSION = 4,      /* version of this message layout (1) */
  QELWD_ATTR_MAX_ID = 4
};

/* ---- Result codes ----------------------------------------------------------------------- *
 * 0 is success. The decoder returns 0 for every message it accepts (80000 and 80001 are never
 * returned; callers that follow the older rule and treat them as success lose nothing). The
 * encoders return the same codes for a value they refuse to encode, so that no encoder ever
 * produces a message that the decoder refuses. */
enum {
  QELWD_RC_OK = 0,
  QELWD_RC_NO_MEMORY = 105,
  QELWD_RC_INTERNAL = 82099, /* an unexpected failure inside the decoder or an encoder */

  /* syntax: the message's framing is wrong */
  QELWD_RC_SHORT_HEADER = 81000,     /* fewer than 8 bytes, or no message */
  QELWD_RC_BAD_HEADER = 81001,       /* reserved header word not 0, or sequence above INT32_MAX */
  QELWD_RC_SHORT_BODY = 81002,       /* body shorter than the fixed part of its tag */
  QELWD_RC_LENGTH_OVERRUN = 82001,   /* a length or count names more bytes than the message has */
  QELWD_RC_TRAILING_BYTES = 82002,   /* bytes left after the end of the body */
  QELWD_RC_TOO_LONG = 82003,         /* the message is longer than 65535 bytes */
  QELWD_RC_BAD_ARGUMENT = 82054,     /* a caller passed a null pointer or a negative length */

  /* data format: a value is outside what the layout allows */
  QELWD_RC_TEXT_TOO_LONG = 82026,    /* owner, comment or NACK text longer than 1024 bytes */
  QELWD_RC_DATA_TOO_LONG = 82028,    /* TransferDataBlock data longer than 62000 bytes */
  QELWD_RC_LIST_TOO_LONG = 82029,    /* more than 20 descriptions or 64 attributes */
  QELWD_RC_BAD_DATA_TYPE = 82030,    /* TransferDataBlock DataType not 0, 1 or 2 */
  QELWD_RC_BAD_BOOLEAN = 82031,      /* a yes/no word (presence, copy flag) not 0 or 1 */
  QELWD_RC_BAD_RECORD = 82032,       /* a listed description's text length outside 0..1024 */

  /* field: a command's field has a value the command does not allow */
  QELWD_RC_BAD_DATA_DESTINATION = 82008, /* RetrieveDoc DataDestination not 0 or 1 */
  QELWD_RC_BAD_DATA_SOURCE = 82009,      /* StoreDoc DataSource not 0 or 2 */
  QELWD_RC_BAD_STORE_MODE = 82013,       /* StoreDoc StoreMode not 1 or 2 */
  QELWD_RC_BAD_START_BLOCK = 82016,      /* RetrieveDoc StartBlock negative */
  QELWD_RC_BAD_END_BLOCK = 82017,        /* RetrieveDoc EndBlock negative */
  QELWD_RC_BAD_BLOCK_RANGE = 82018,      /* RetrieveDoc EndBlock not 0 and below StartBlock */
  QELWD_RC_BAD_FLAGS = 82046,            /* BlockStart, BlockEnd or DocumentEnd not 0 or 1 */
  QELWD_RC_BAD_ATTRIBUTE_ID = 82052,     /* attribute identifier outside 1..QELWD_ATTR_MAX_ID */
  QELWD_RC_BAD_ATTRIBUTE_VALUE = 82053   /* SetAttr Clear word not 0 or 1 */
};

/* ---- Records carried as they are -------------------------------------------------------- */

#pragma pack(push, 1)
/* One attribute: 12 bytes on the wire and in memory. In a SetAttr, Clear 0 stores the entry
 * for the session and 1 clears the stored one; in attribute lists Clear is 0. */
typedef struct qelwdAttribute {
  uint32_t AttributeID;  /* QELWD_ATTR_* */
  uint32_t Clear;        /* 0 or 1 */
  uint32_t Value;
} qelwdAttribute;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(qelwdAttribute) == 12, "qelwdAttribute size");
#else
_Static_assert(sizeof(qelwdAttribute) == 12, "qelwdAttribute size");
#endif

/* An attribute list in memory: Count entries at Entries. Lists built by the attribute library
 * keep their entries right after this header in the same allocation. */
typedef struct qelwdAttribList {
  qelwdAttribute* Entries;
  int32_t Count;
} qelwdAttribList;

/* ---- Decoded bodies --------------------------------------------------------------------- *
 * The body pointer that qelwdDecodeCMD hands out points to the record named for its tag.
 * Pointers inside a body point into the decoder's own storage and stay valid until the
 * decoder's next decode or its destruction. */

/* 11001 StoreDoc */
typedef struct qelwdStoreDoc {
  int32_t FolderId;
  uint32_t DataSource;                         /* QELWD_SOURCE_* */
  int32_t SourceFUHandle;                      /* DataSource 2: hFU of the source unit */
  uint8_t SourceSLMID[QELWD_SLMID_SIZE];       /* DataSource 2: its Salutation Manager */
  int32_t DataHandle;                          /* DataSource 2: data handle at the source */
  int32_t StoreMode;                           /* 1 or 2 */
  const char* Owner;
  int32_t OwnerLength;                         /* 0..1024 */
  const char* Comment;
  int32_t CommentLength;                       /* 0..1024 */
} qelwdStoreDoc;

/* 11000 RetrieveDoc */
typedef struct qelwdRetrieveDoc {
  int32_t FolderId;
  int32_t DocumentId;
  uint32_t DataDestination;  /* the retrieve mode, QELWD_DEST_* */
  int32_t StartBlock;        /* 1 or more; a 0 on the wire is decoded as 1 (from the first) */
  int32_t EndBlock;          /* 0 = up to the last block */
} qelwdRetrieveDoc;

/* 11002 ListFolderDoc, 11010 DeleteFolder */
typedef struct qelwdFolderCommand {
  int32_t FolderId;
} qelwdFolderCommand;
typedef qelwdFolderCommand qelwdListFolderDoc;
typedef qelwdFolderCommand qelwdDeleteFolder;

/* 11003 ListFolder, 103 RequestNextData: no fields */
typedef struct qelwdEmptyBody {
  int32_t Reserved;          /* always 0 */
} qelwdEmptyBody;
typedef qelwdEmptyBody qelwdListFolder;
typedef qelwdEmptyBody qelwdRequestNextData;

/* 11004 DeleteDoc */
typedef struct qelwdDeleteDoc {
  int32_t FolderId;
  int32_t DocumentId;
} qelwdDeleteDoc;

/* 11005 ChangeDocDesc */
typedef struct qelwdChangeDocDesc {
  int32_t FolderId;
  int32_t DocumentId;
  const char* Owner;
  int32_t OwnerLength;
  const char* Comment;
  int32_t CommentLength;
} qelwdChangeDocDesc;

/* 11006 CopyDoc, 11007 MoveDoc */
typedef struct qelwdCopyDoc {
  int32_t SourceFolderId;
  int32_t DocumentId;
  int32_t DestinationFolderId;
  int32_t Flag;              /* 0 or 1, passed to the cabinet */
} qelwdCopyDoc;
typedef qelwdCopyDoc qelwdMoveDoc;

/* 11008 CreateFolder */
typedef struct qelwdCreateFolder {
  const char* Owner;
  int32_t OwnerLength;
  const char* Comment;
  int32_t CommentLength;
} qelwdCreateFolder;

/* 11009 ChangeFolderDesc */
typedef struct qelwdChangeFolderDesc {
  int32_t FolderId;
  const char* Owner;
  int32_t OwnerLength;
  const char* Comment;
  int32_t CommentLength;
} qelwdChangeFolderDesc;

/* 200 GetAttr, 201 GetGlobalAttr: the identifiers asked for; Count 0 asks for every one. */
typedef struct qelwdAttribRequest {
  int32_t Count;                 /* 0..64 */
  const uint32_t* AttributeIDs;  /* Count identifiers, each 1..QELWD_ATTR_MAX_ID */
} qelwdAttribRequest;

/* 202 SetAttr: the body is the qelwdAttribute entry itself. */

/* 100 RequestDataTransfer */
typedef struct qelwdRequestDataTransfer {
  const int32_t* DataHandle;     /* null when the message carries none, else &DataHandleValue */
  int32_t DataHandleValue;
} qelwdRequestDataTransfer;

/* 101 DataBlockDescription: the body is the qelwdDBD itself (32 bytes, kept whole). */

/* 102 TransferDataBlock. For DataType 0, Data/DataLength are the document's data; for the list
 * types, Count records at Folders or Documents (both point into the decoder's storage; the
 * records are byte-packed, so any address is aligned for them), and Data/DataLength cover the
 * same records as raw bytes. The three flag words are as in Flags; a list piece carries (first
 * piece, last piece, last piece). */
typedef struct qelwdTransferDataBlock {
  uint32_t DataType;                         /* QELWD_DATA_* */
  uint32_t BlockStart;
  uint32_t BlockEnd;
  uint32_t DocumentEnd;
  const char* Data;
  int32_t DataLength;                        /* 0..62000 for document data */
  int32_t Count;                             /* list pieces: 0..20 records, else 0 */
  const QelDfFolderDescription* Folders;     /* DataType 1, else null */
  const QelDfDocDescription* Documents;      /* DataType 2, else null */
} qelwdTransferDataBlock;

/* 0 ACK */
typedef struct qelwdACK {
  const int32_t* Result;           /* null when the ACK carries no result, else &ResultValue */
  int32_t ResultValue;             /* document number, export handle or new folder */
  int32_t AttributeCount;          /* 0..64: an answer to GetAttr or GetGlobalAttr */
  const qelwdAttribute* Attributes;
} qelwdACK;

/* 1 NACK */
typedef struct qelwdNACK {
  int32_t Code;                    /* the NACK code */
  const char* Text;                /* never null; "" when the NACK carries no text */
  int32_t TextLength;              /* 0..1024 */
} qelwdNACK;

/* Any other tag: the body bytes as they came. */
typedef struct qelwdRawBody {
  const uint8_t* Data;
  int32_t Length;
} qelwdRawBody;

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QELWDMSG_H */
