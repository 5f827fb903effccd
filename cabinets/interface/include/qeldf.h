/* qeldf.h - the cabinet interface: the 27 entry points every cabinet plug-in exports, the
 * records that cross between a cabinet and its callers, and the codes they exchange.
 *
 * A cabinet is a shared library (.so) that defines the 27 functions declared at the bottom of
 * this file with C linkage and default visibility; everything else in it stays hidden. Callers
 * never link a cabinet: the cabinet list resolves the exported names of QELDF_ENTRY_NAMES with
 * their exact spelling into a QelDfEntryTable, slot by slot, and leaves a slot null when the
 * name is missing. Slots marked optional (qeldfSlotIsOptional) are tested for null before a
 * call; the others must be exported by every cabinet.
 *
 * Every entry point returns a result code (QELDF_RC_*), except qelDfAbout (nothing) and
 * qelDfGetErrorMsg (a text pointer). No exception ever leaves an entry point.
 *
 * The records are packed and little-endian and hold no pointers: they are stored whole as
 * registry values and carried in lists exactly as laid out here. Text fields are counted
 * byte strings: the length field decides, a terminator is never required.
 *
 * Usable from C and C++. Nothing here has state; the tables are constants.
 */
#ifndef QELDF_H
#define QELDF_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define QELDF_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define QELDF_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the cabinet records are little-endian and are used in place; this host is not"
#endif

/* Marks a definition as one of the cabinet's exports (the build hides everything else). */
#define QELDF_EXPORT __attribute__((visibility("default")))

typedef int32_t QELDF_BOOL;

/* ---- Records ---------------------------------------------------------------------------- */

#define QELDF_TEXT_SIZE 1024 /* owner and comment fields */
#define QELDF_TIME_SIZE 14   /* "YYYYMMDDhhmmss", local time, no terminator */

#pragma pack(push, 1)

/* One folder: 2086 bytes. Stored as a binary registry value and carried in folder lists. */
typedef struct QelDfFolderDescription {
  uint32_t FolderID;                            /* folder number */
  char FolderOwner[QELDF_TEXT_SIZE];            /* owner text, not necessarily terminated */
  int32_t FolderOwnerLen;                       /* bytes of FolderOwner in use */
  char FolderComment[QELDF_TEXT_SIZE];          /* comment text, shown as the folder's name */
  int32_t FolderCommentLen;                     /* bytes of FolderComment in use */
  char FolderCreateDateTime[QELDF_TIME_SIZE];   /* creation time, 14 digits, no terminator */
  uint32_t Reserved1;                           /* written 0 */
  uint32_t Reserved2;                           /* written 0 */
  int32_t FolderDocNum;                         /* documents in the folder (system cabinet) */
} QelDfFolderDescription;

/* One document: 2082 bytes. Stored as a binary registry value and carried in document lists. */
typedef struct QelDfDocDescription {
  int32_t DocID;                                /* document number */
  char DocOwnerName[QELDF_TEXT_SIZE];           /* owner text, not necessarily terminated */
  int32_t DocOwnerNameLen;                      /* bytes of DocOwnerName in use */
  char DocComment[QELDF_TEXT_SIZE];             /* comment text (the error record in 30002) */
  int32_t DocCommentLen;                        /* bytes of DocComment in use */
  char DocCreateDateTime[QELDF_TIME_SIZE];      /* completion time, 14 digits, no terminator */
  uint32_t DocSize;                             /* data bytes of the whole document */
  int32_t DocBlockNum;                          /* blocks; 1..DocBlockNum are valid numbers */
} QelDfDocDescription;

/* Data block descriptor: 32 bytes. Only DataFormatCode is read; the rest is kept whole and
 * handed back unchanged. */
typedef struct qelwdDBD {
  uint32_t DataFormatCode;                      /* QELDF_FMT_* */
  unsigned char Opaque[28];                     /* from the message decoder, never interpreted */
} qelwdDBD;

/* The flags of one piece of data in a store or a retrieve: 12 bytes, each word 0 or 1. */
typedef struct Flags {
  uint32_t BlockStart;                          /* first data of a block */
  uint32_t BlockEnd;                            /* last data of a block */
  uint32_t DocumentEnd;                         /* last data of the document */
} Flags;

#pragma pack(pop)

QELDF_STATIC_ASSERT(sizeof(QelDfFolderDescription) == 2086, "QelDfFolderDescription size");
QELDF_STATIC_ASSERT(offsetof(QelDfFolderDescription, FolderID) == 0, "FolderID");
QELDF_STATIC_ASSERT(offsetof(QelDfFolderDescription, FolderOwner) == 4, "FolderOwner");
QELDF_STATIC_ASSERT(offsetof(QelDfFolderDescription, FolderOwnerLen) == 1028, "FolderOwnerLen");
QELDF_STATIC_ASSERT(offsetof(QelDfFolderDescription, FolderComment) == 1032, "FolderComment");
QELDF_STATIC_ASSERT(offsetof(QelDfFolderDescription, FolderCommentLen) == 2056,
                    "FolderCommentLen");
QELDF_STATIC_ASSERT(offsetof(QelDfFolderDescription, FolderCreateDateTime) == 2060,
                    "FolderCreateDateTime");
QELDF_STATIC_ASSERT(offsetof(QelDfFolderDescription, Reserved1) == 2074, "Reserved1");
QELDF_STATIC_ASSERT(offsetof(QelDfFolderDescription, Reserved2) == 2078, "Reserved2");
QELDF_STATIC_ASSERT(offsetof(QelDfFolderDescription, FolderDocNum) == 2082, "FolderDocNum");

QELDF_STATIC_ASSERT(sizeof(QelDfDocDescription) == 2082, "QelDfDocDescription size");
QELDF_STATIC_ASSERT(offsetof(QelDfDocDescription, DocID) == 0, "DocID");
QELDF_STATIC_ASSERT(offsetof(QelDfDocDescription, DocOwnerName) == 4, "DocOwnerName");
QELDF_STATIC_ASSERT(offsetof(QelDfDocDescription, DocOwnerNameLen) == 1028, "DocOwnerNameLen");
QELDF_STATIC_ASSERT(offsetof(QelDfDocDescription, DocComment) == 1032, "DocComment");
QELDF_STATIC_ASSERT(offsetof(QelDfDocDescription, DocCommentLen) == 2056, "DocCommentLen");
QELDF_STATIC_ASSERT(offsetof(QelDfDocDescription, DocCreateDateTime) == 2060,
                    "DocCreateDateTime");
QELDF_STATIC_ASSERT(offsetof(QelDfDocDescription, DocSize) == 2074, "DocSize");
QELDF_STATIC_ASSERT(offsetof(QelDfDocDescription, DocBlockNum) == 2078, "DocBlockNum");

QELDF_STATIC_ASSERT(sizeof(qelwdDBD) == 32, "qelwdDBD size");
QELDF_STATIC_ASSERT(offsetof(qelwdDBD, DataFormatCode) == 0, "DataFormatCode");
QELDF_STATIC_ASSERT(offsetof(qelwdDBD, Opaque) == 4, "qelwdDBD opaque bytes");

QELDF_STATIC_ASSERT(sizeof(Flags) == 12, "Flags size");
QELDF_STATIC_ASSERT(offsetof(Flags, BlockStart) == 0, "BlockStart");
QELDF_STATIC_ASSERT(offsetof(Flags, BlockEnd) == 4, "BlockEnd");
QELDF_STATIC_ASSERT(offsetof(Flags, DocumentEnd) == 8, "DocumentEnd");

QELDF_STATIC_ASSERT(sizeof(int) == 4, "the interface's int is 32 bits");

/* ---- Result codes -----------------------------------------------------------------------
 *
 * 0 is success. What a caller does with any other code: a command a client sent ends with a
 * NACK (the state machine maps the code to a NACK code and a text); a delivery to a
 * destination cabinet that fails parks the document (it moves to 30001 and a record naming it
 * is stored in 30002), so an operator can retry it; a handle that an opening call failed to
 * give is not aborted. The notes below say where a code asks for something else. */

enum {
  QELDF_RC_OK = 0,                       /* done; go on */
  QELDF_RC_FINISHED = 4,                 /* inner steps only, never returned by an entry point:
                                            the entry point releases the handle and answers 0 */
  QELDF_RC_CREATE_FOLDER_UNSUPPORTED = 6, /* NACK; try no other call on this cabinet for it */
  QELDF_RC_RETRIEVE_UNSUPPORTED = 7,     /* NACK; the cabinet keeps no documents to read */
  QELDF_RC_INCONSISTENT = 100,           /* internal inconsistency of a retrieve: NACK, abort
                                            the handle */
  QELDF_RC_NO_HANDLE = 101,              /* no free handle, registry failure, not started, no
                                            list block: NACK or park; retrying later may work */
  QELDF_RC_OPEN_FAILED = 102,            /* a file cannot be opened; negative list capacity
                                            (a caller's fault): NACK or park */
  QELDF_RC_READ_ERROR = 104,             /* NACK; abort the retrieve's handle */
  QELDF_RC_NO_MEMORY = 105,              /* NACK or park; retrying later may work */
  QELDF_RC_SEEK_ERROR = 107,             /* NACK; abort the retrieve's handle */
  QELDF_RC_WRITE_ERROR = 110,            /* NACK or park; abort the store's handle */
  QELDF_RC_BAD_STORE_MODE = 133,         /* store mode other than 1 and 2: NACK */
  QELDF_RC_NO_FILE_NAME = 230,           /* no free temporary/data file name, or not openable:
                                            NACK or park; the operator frees or fixes the
                                            directory */
  QELDF_RC_TARGET_FILE = 501,            /* no target file name could be taken: park */
  QELDF_RC_TARGET_DIR = 502,             /* no document directory could be made: park */
  QELDF_RC_CONV_LOAD = 550,              /* user conversion library cannot be loaded: park */
  QELDF_RC_CONV_ENTRY = 551,             /* ... has no entry point: park */
  QELDF_RC_CONV_FAILED = 552,            /* ... returned nonzero: park */
  QELDF_RC_APP_START = 560,              /* application cannot be started: park */
  QELDF_RC_APP_EXIT = 561,               /* application ended with a nonzero code: park */
  QELDF_RC_NOTIFY_FAILED = 570,          /* a notification could not be sent; traced only, no
                                            entry point returns it */
  QELDF_RC_PRINT_FAILED = 600,           /* print job, page or drawing failed: park */
  QELDF_RC_PRINT_NO_MEMORY = 601,        /* no memory for a page bitmap: park */
  QELDF_RC_UNKNOWN_HANDLE = 805,         /* no such data handle (never issued, or released):
                                            nothing is open, so do not abort it again */
  QELDF_RC_NO_DOCUMENT = 901,            /* no such document; not supported (print): NACK */
  QELDF_RC_NO_FOLDER = 902,              /* no such folder: NACK, or park a delivery */
  QELDF_RC_FOLDER_CHANGE_UNSUPPORTED = 903, /* NACK */
  QELDF_RC_DISK_FULL = 904,              /* also: folder creation not supported (system,
                                            print): NACK or park; the operator frees space */
  QELDF_RC_DOC_UNSUPPORTED = 905,        /* NACK: the folder does not allow it */
  QELDF_RC_BAD_START_BLOCK = 906,        /* invalid start block, or no block in the range:
                                            NACK */
  QELDF_RC_BAD_END_BLOCK = 912,          /* NACK */
  QELDF_RC_IMAGE_CONV = 1200,            /* image conversion failed: park */
  QELDF_RC_REPO_DOC_CREATE = 2001,       /* repository steps: park; their texts come from
                                            qelDfGetErrorMsg */
  QELDF_RC_REPO_DOC_FILE = 2002,
  QELDF_RC_REPO_PAGE_PART = 2003,
  QELDF_RC_REPO_IMAGE_INFO = 2004,
  QELDF_RC_REPO_THUMB_TEMP = 2005,
  QELDF_RC_REPO_THUMB_BMP = 2006,
  QELDF_RC_REPO_THUMB_TIFF_JFIF = 2007,
  QELDF_RC_REPO_THUMB_BMP_JPEG = 2008,
  QELDF_RC_REPO_THUMB_JPEG_BMP = 2009,
  QELDF_RC_REPO_THUMB_PART = 2010,
  QELDF_RC_REPO_LIB_PART = 2011,
  QELDF_RC_LOGON_CANCELLED = 2012,       /* qelDfInitFIO: the operator cancelled the logon;
                                            the cabinet is not usable for this run */
  QELDF_RC_REPO_PART_COUNT = 99990,      /* repository connector: part count mismatch: park */
  QELDF_RC_REPO_CONNECTOR = 99999        /* repository connector failure: park */
};

/* ---- Data formats, modules, folders, retrieve items, handle kinds ------------------------ */

enum {
  QELDF_FMT_DEFAULT = 1000,
  QELDF_FMT_BLA = 1001,
  QELDF_FMT_TIF = 1011,
  QELDF_FMT_BMP = 1012,
  QELDF_FMT_PCX = 1013,
  QELDF_FMT_DCX = 1014,
  QELDF_FMT_XDW = 1017,
  QELDF_FMT_JPG = 1018,
  QELDF_FMT_TXT = 1400,
  QELDF_FMT_PDF = 1600
};

/* qelDfGetModuleID */
enum {
  QELDF_MODULE_SYSTEM = 1,
  QELDF_MODULE_FILE = 2,
  QELDF_MODULE_PRINT = 3,
  QELDF_MODULE_REPOSITORY = 4
};

/* The system cabinet's three folders. */
enum {
  QELDF_FOLDER_SYSTEM = 30000,          /* every stored document passes through it */
  QELDF_FOLDER_ERROR_DOCUMENT = 30001,  /* documents whose delivery failed */
  QELDF_FOLDER_ERROR_MESSAGE = 30002    /* one record document per failure */
};

/* qelDfRetrieveNext *type */
enum {
  QELDF_ITEM_DBD = 101,   /* the block's 32-byte qelwdDBD */
  QELDF_ITEM_DATA = 102   /* block data */
};

/* Store modes of qelDfStoreDoc. */
enum {
  QELDF_MODE_FILE_PER_PIECE = 1,   /* system cabinet: a data file per block */
  QELDF_MODE_ONE_FILE = 2          /* system cabinet: one data file for the document */
};

/* Kind word of the system cabinet's handle blocks. */
enum {
  QELDF_BLOCK_STORE = 1,
  QELDF_BLOCK_RETRIEVE = 2,
  QELDF_BLOCK_DOC_LIST = 3
};

/* Paging: *handle out of a list call. */
#define QELDF_PAGE_LAST (-1)
#define QELDF_PAGE_FAILED 0

/* ---- Entry points ----------------------------------------------------------------------- */

typedef int (*QelDfInitFIO_t)(void);
typedef int (*QelDfTermFIO_t)(void);
typedef int (*QelDfInitFIOThread_t)(void);
typedef int (*QelDfTermFIOThread_t)(void);
typedef int (*QelDfGetModuleTitle_t)(char* buf, int size);
typedef void (*QelDfAbout_t)(intptr_t owner);
typedef int (*QelDfGetModuleID_t)(void);
typedef int (*QelDfConfigModule_t)(intptr_t owner);
typedef int (*QelDfSaveConfig_t)(const char* file, int* count);
typedef int (*QelDfLoadConfig_t)(const char* file, int* count);
typedef int (*QelDfDeleteModule_t)(void);
typedef int (*QelDfCreateFolder_t)(const char* owner, int ownerLen, const char* comment,
                                   int commentLen, int* newFolder, int reserved);
typedef int (*QelDfChangeFolderDesc_t)(int folder, const char* owner, int ownerLen,
                                       const char* comment, int commentLen);
typedef int (*QelDfDeleteFolder_t)(int folder);
typedef int (*QelDfGetFolderDescription_t)(int* handle, int* count, QelDfFolderDescription* out);
typedef int (*QelDfStoreDoc_t)(int folder, int* handle, int* docId, int mode,
                               const char* reserved, int reservedLen, const char* owner,
                               int ownerLen, const char* comment, int commentLen);
typedef int (*QelDfStoreDDD_t)(int handle, const char* reserved, int reservedLen,
                               const qelwdDBD* dbd);
typedef int (*QelDfStoreData_t)(int handle, Flags flags, const char* data, int len, int* docId);
typedef int (*QelDfRetrieveDoc_t)(int folder, int doc, int startBlock, int endBlock, int* handle,
                                  QELDF_BOOL keep);
typedef int (*QelDfRetrieveNext_t)(int handle, int* type, Flags* flags, char* buf, int* len);
typedef int (*QelDfDeleteDoc_t)(int folder, int doc);
typedef int (*QelDfCopyDoc_t)(int srcFolder, int doc, int dstFolder, QELDF_BOOL flag,
                              int* newDoc);
typedef int (*QelDfMoveDoc_t)(int srcFolder, int doc, int dstFolder, QELDF_BOOL flag,
                              int* newDoc);
typedef int (*QelDfGetDocDescription_t)(int folder, int* handle, int* count,
                                        QelDfDocDescription* out, int docId);
typedef int (*QelDfChangeDocDesc_t)(int folder, int doc, const char* owner, int ownerLen,
                                    const char* comment, int commentLen);
typedef int (*QelDfAbortHandle_t)(int handle);
typedef char* (*QelDfGetErrorMsg_t)(int rc, char* buf, int size);

/* The 27 entry points of one cabinet in slot order (slot 1 first); a null slot means the
 * cabinet does not export that name. */
typedef struct QelDfEntryTable {
  QelDfInitFIO_t qelDfInitFIO;                            /* slot 1 */
  QelDfTermFIO_t qelDfTermFIO;                            /* slot 2 */
  QelDfInitFIOThread_t qelDfInitFIOThread;                /* slot 3, optional */
  QelDfTermFIOThread_t qelDfTermFIOThread;                /* slot 4, optional */
  QelDfGetModuleTitle_t qelDfGetModuleTitle;              /* slot 5, optional */
  QelDfAbout_t qelDfAbout;                                /* slot 6 */
  QelDfGetModuleID_t qelDfGetModuleID;                    /* slot 7, optional */
  QelDfConfigModule_t qelDfConfigModule;                  /* slot 8, optional */
  QelDfSaveConfig_t qelDfSaveConfig;                      /* slot 9, optional */
  QelDfLoadConfig_t qelDfLoadConfig;                      /* slot 10, optional */
  QelDfDeleteModule_t qelDfDeleteModule;                  /* slot 11, optional */
  QelDfCreateFolder_t qelDfCreateFolder;                  /* slot 12 */
  QelDfChangeFolderDesc_t qelDfChangeFolderDesc;          /* slot 13 */
  QelDfDeleteFolder_t qelDfDeleteFolder;                  /* slot 14 */
  QelDfGetFolderDescription_t qelDfGetFolderDescription;  /* slot 15 */
  QelDfStoreDoc_t qelDfStoreDoc;                          /* slot 16 */
  QelDfStoreDDD_t qelDfStoreDDD;                          /* slot 17 */
  QelDfStoreData_t qelDfStoreData;                        /* slot 18 */
  QelDfRetrieveDoc_t qelDfRetrieveDoc;                    /* slot 19 */
  QelDfRetrieveNext_t qelDfRetrieveNext;                  /* slot 20 */
  QelDfDeleteDoc_t qelDfDeleteDoc;                        /* slot 21 */
  QelDfCopyDoc_t qelDfCopyDoc;                            /* slot 22, optional */
  QelDfMoveDoc_t qelDfMoveDoc;                            /* slot 23, optional */
  QelDfGetDocDescription_t qelDfGetDocDescription;        /* slot 24 */
  QelDfChangeDocDesc_t qelDfChangeDocDesc;                /* slot 25 */
  QelDfAbortHandle_t qelDfAbortHandle;                    /* slot 26 */
  QelDfGetErrorMsg_t qelDfGetErrorMsg;                    /* slot 27, optional */
} QelDfEntryTable;

#define QELDF_ENTRY_COUNT 27

/* Zero-based slot indices (slot n of the table is index n - 1). */
enum {
  QELDF_SLOT_INIT_FIO = 0,
  QELDF_SLOT_TERM_FIO,
  QELDF_SLOT_INIT_FIO_THREAD,
  QELDF_SLOT_TERM_FIO_THREAD,
  QELDF_SLOT_GET_MODULE_TITLE,
  QELDF_SLOT_ABOUT,
  QELDF_SLOT_GET_MODULE_ID,
  QELDF_SLOT_CONFIG_MODULE,
  QELDF_SLOT_SAVE_CONFIG,
  QELDF_SLOT_LOAD_CONFIG,
  QELDF_SLOT_DELETE_MODULE,
  QELDF_SLOT_CREATE_FOLDER,
  QELDF_SLOT_CHANGE_FOLDER_DESC,
  QELDF_SLOT_DELETE_FOLDER,
  QELDF_SLOT_GET_FOLDER_DESCRIPTION,
  QELDF_SLOT_STORE_DOC,
  QELDF_SLOT_STORE_DDD,
  QELDF_SLOT_STORE_DATA,
  QELDF_SLOT_RETRIEVE_DOC,
  QELDF_SLOT_RETRIEVE_NEXT,
  QELDF_SLOT_DELETE_DOC,
  QELDF_SLOT_COPY_DOC,
  QELDF_SLOT_MOVE_DOC,
  QELDF_SLOT_GET_DOC_DESCRIPTION,
  QELDF_SLOT_CHANGE_DOC_DESC,
  QELDF_SLOT_ABORT_HANDLE,
  QELDF_SLOT_GET_ERROR_MSG
};

QELDF_STATIC_ASSERT(QELDF_SLOT_GET_ERROR_MSG + 1 == QELDF_ENTRY_COUNT, "slot count");
QELDF_STATIC_ASSERT(sizeof(QelDfEntryTable) == QELDF_ENTRY_COUNT * sizeof(void (*)(void)),
                    "QelDfEntryTable holds exactly the 27 pointers");

/* The exported names, indexed by slot index: what the cabinet list resolves. */
static const char* const QELDF_ENTRY_NAMES[QELDF_ENTRY_COUNT] = {
    "qelDfInitFIO",          "qelDfTermFIO",           "qelDfInitFIOThread",
    "qelDfTermFIOThread",    "qelDfGetModuleTitle",    "qelDfAbout",
    "qelDfGetModuleID",      "qelDfConfigModule",      "qelDfSaveConfig",
    "qelDfLoadConfig",       "qelDfDeleteModule",      "qelDfCreateFolder",
    "qelDfChangeFolderDesc", "qelDfDeleteFolder",      "qelDfGetFolderDescription",
    "qelDfStoreDoc",         "qelDfStoreDDD",          "qelDfStoreData",
    "qelDfRetrieveDoc",      "qelDfRetrieveNext",      "qelDfDeleteDoc",
    "qelDfCopyDoc",          "qelDfMoveDoc",           "qelDfGetDocDescription",
    "qelDfChangeDocDesc",    "qelDfAbortHandle",       "qelDfGetErrorMsg"};

/* Bit (1 << slot index) set for every slot that may be null; callers test these before a
 * call. Every other slot must be exported by every cabinet. */
#define QELDF_OPTIONAL_SLOTS                                                                 \
  ((1u << QELDF_SLOT_INIT_FIO_THREAD) | (1u << QELDF_SLOT_TERM_FIO_THREAD) |                 \
   (1u << QELDF_SLOT_GET_MODULE_TITLE) | (1u << QELDF_SLOT_GET_MODULE_ID) |                  \
   (1u << QELDF_SLOT_CONFIG_MODULE) | (1u << QELDF_SLOT_SAVE_CONFIG) |                       \
   (1u << QELDF_SLOT_LOAD_CONFIG) | (1u << QELDF_SLOT_DELETE_MODULE) |                       \
   (1u << QELDF_SLOT_COPY_DOC) | (1u << QELDF_SLOT_MOVE_DOC) |                               \
   (1u << QELDF_SLOT_GET_ERROR_MSG))

/* 1 when the slot index may be null, 0 when it is mandatory or out of range. */
static inline int qeldfSlotIsOptional(int slot) {
  return slot >= 0 && slot < QELDF_ENTRY_COUNT && ((QELDF_OPTIONAL_SLOTS >> slot) & 1u) != 0;
}

/* ---- The exports a cabinet defines ------------------------------------------------------
 *
 * Counted texts (owner, comment) are a pointer and a length; no terminator is read. The
 * reserved pairs are passed as null and 0 and ignored. Before qelDfInitFIO and after
 * qelDfTermFIO only the title, module id, about, configuration, settings, delete-module and
 * error-text entries work; the others answer 101. */

/* Starts the cabinet for a run of the functional unit (settings, handle table; the system
 * cabinet's start-up recovery, a repository cabinet's logon). 0: usable; any other code: the
 * cabinet is not used this run, and a failing system cabinet stops the whole start. */
QELDF_EXPORT int qelDfInitFIO(void);
/* Stops it; open handles are dropped without their abort. The result is not read. */
QELDF_EXPORT int qelDfTermFIO(void);
/* Called when a session thread starts and ends. 0: the cabinet may be used on this thread.
 * Optional; an absent entry counts as 0. */
QELDF_EXPORT int qelDfInitFIOThread(void);
QELDF_EXPORT int qelDfTermFIOThread(void);
/* With buf null: the title's length plus 1. Otherwise the title, cut to size bytes with its
 * terminator, and 0. */
QELDF_EXPORT int qelDfGetModuleTitle(char* buf, int size);
/* Does nothing in every cabinet of this system; kept as an entry of the table. */
QELDF_EXPORT void qelDfAbout(intptr_t owner);
/* QELDF_MODULE_*: chooses the job-completion texts and which cabinets have error texts. */
QELDF_EXPORT int qelDfGetModuleID(void);
/* The cabinet's configuration dialog, owned by a QWidget* (or 0), on the application's thread
 * while the functional unit is stopped. The result is not read. */
QELDF_EXPORT int qelDfConfigModule(intptr_t owner);
/* Writes (Save) or reads (Load) the cabinet's folders as sections of the INI file; *count is
 * the number of folders written or read. 0 on success; a failing Save stops the whole export,
 * a failing Load skips this cabinet. */
QELDF_EXPORT int qelDfSaveConfig(const char* file, int* count);
QELDF_EXPORT int qelDfLoadConfig(const char* file, int* count);
/* The cabinet is unregistered: it deletes what it keeps (documents, folder keys) as its own
 * rules say. The result is not read. */
QELDF_EXPORT int qelDfDeleteModule(void);
/* Maintenance commands on folders. *newFolder receives the new folder's number. A result
 * other than 0 is answered with a NACK. */
QELDF_EXPORT int qelDfCreateFolder(const char* owner, int ownerLen, const char* comment,
                                   int commentLen, int* newFolder, int reserved);
QELDF_EXPORT int qelDfChangeFolderDesc(int folder, const char* owner, int ownerLen,
                                       const char* comment, int commentLen);
QELDF_EXPORT int qelDfDeleteFolder(int folder);
/* One page of the cabinet's folder descriptions. In: *handle 0 for the first page, else the
 * value the last page gave; *count the capacity of out in records. Out: *count records in out;
 * *handle positive = more follow (pass it back, or qelDfAbortHandle it to stop early), -1 =
 * these were the last, 0 = the call failed and its code is returned. A failure to open or find
 * the walk (105, 101, 805) leaves *handle as it was. */
QELDF_EXPORT int qelDfGetFolderDescription(int* handle, int* count, QelDfFolderDescription* out);
/* Opens a store into the folder and writes its data handle to *handle (untouched on failure).
 * mode 1 or 2 (QELDF_MODE_*), else 133. *docId is written only when the document is complete
 * at once (a record in 30002); the caller then acknowledges at once and still owns the
 * handle. */
QELDF_EXPORT int qelDfStoreDoc(int folder, int* handle, int* docId, int mode,
                               const char* reserved, int reservedLen, const char* owner,
                               int ownerLen, const char* comment, int commentLen);
/* The descriptor of the next block, before its data. A failure releases the handle. */
QELDF_EXPORT int qelDfStoreDDD(int handle, const char* reserved, int reservedLen,
                               const qelwdDBD* dbd);
/* One piece of data with its flags. With DocumentEnd the cabinet completes the document,
 * writes its number to *docId (0 from the print cabinet), releases the handle and answers 0.
 * On a failure the file cabinet releases the handle; the system cabinet keeps it, and the
 * caller's qelDfAbortHandle removes the partly stored document. */
QELDF_EXPORT int qelDfStoreData(int handle, Flags flags, const char* data, int len, int* docId);
/* Opens a retrieve of blocks startBlock..endBlock (endBlock 0: to the last) and writes its
 * handle to *handle. keep is passed through and ignored. */
QELDF_EXPORT int qelDfRetrieveDoc(int folder, int doc, int startBlock, int endBlock, int* handle,
                                  QELDF_BOOL keep);
/* The next item: in, *len is the size of buf; out, *type QELDF_ITEM_DBD (the block's 32-byte
 * descriptor) or QELDF_ITEM_DATA, *len the bytes written, *flags the item's flags. After the
 * last data (DocumentEnd set) the handle is released. A failure releases the handle. */
QELDF_EXPORT int qelDfRetrieveNext(int handle, int* type, Flags* flags, char* buf, int* len);
/* Document maintenance; only the system cabinet keeps documents. */
QELDF_EXPORT int qelDfDeleteDoc(int folder, int doc);
/* Only its presence is read: two folders are in one cabinet when both entries hold the same
 * qelDfCopyDoc. The system cabinet answers 901; kept as it is. */
QELDF_EXPORT int qelDfCopyDoc(int srcFolder, int doc, int dstFolder, QELDF_BOOL flag,
                              int* newDoc);
/* Moves a document between two folders of this cabinet; *newDoc receives its number there.
 * flag is ignored. */
QELDF_EXPORT int qelDfMoveDoc(int srcFolder, int doc, int dstFolder, QELDF_BOOL flag,
                              int* newDoc);
/* With *handle 0 and docId other than -1: the one description of that document (*count 1,
 * *handle -1). Otherwise one page of the folder's complete documents, paged as
 * qelDfGetFolderDescription. */
QELDF_EXPORT int qelDfGetDocDescription(int folder, int* handle, int* count,
                                        QelDfDocDescription* out, int docId);
QELDF_EXPORT int qelDfChangeDocDesc(int folder, int doc, const char* owner, int ownerLen,
                                    const char* comment, int commentLen);
/* Releases a data handle in any state and frees what its block holds (open files, a list's
 * snapshot, a partly stored document). 0, or 805 for a handle that is not open; callers do
 * not read the result. Call it only for a handle still known to be open: a released number
 * is given to the next opening call. */
QELDF_EXPORT int qelDfAbortHandle(int handle);
/* Copies the cabinet's text for a result code into buf (at most size bytes with its
 * terminator) and returns buf, or null when it has no text for the code. The text is plain
 * text, never a format. Optional. */
QELDF_EXPORT char* qelDfGetErrorMsg(int rc, char* buf, int size);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QELDF_H */
