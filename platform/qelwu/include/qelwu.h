/* qelwu.h - the functional-unit session layer over TCP: the unit's server side (sessions, the
 * session procedure, instance services, session control, child sessions), the accounts and
 * peers it keeps in the registry, and a small client side for programs that talk to a unit.
 *
 * Server side. One unit per process, between qelwuInitFU and qelwuTermFU. Every session runs
 * on a thread of its own and every call of the session procedure for one instance is made on
 * that thread, one after the other, never two at once. Posts (qelwiPutMSGtoSessionControl) and
 * timer expiries are queued to the target's thread and delivered there in order. A time-out
 * that was queued before a later qelwiSetTimer or qelwiStopTimer of the same session is
 * dropped. Everything sent with qelwsSendSLM before qelwsCloseSession reaches the other side
 * before the connection ends. qelwuTermFU closes every session and joins every thread before
 * it returns. The frames on the wire, the session opening and the capability exchange are
 * described in the module's README.md.
 *
 * The calls of the server side are safe from any thread, except that qelwuTermFU must not be
 * called from a session thread (it refuses with QELWU_RC_BUSY).
 *
 * Client side (qelwuc...): one connection is used by one thread at a time; qelwucAbort may be
 * called from another thread to end a pending receive.
 *
 * Every call returns an int result code (0 = success) unless said otherwise; none throws.
 * Passwords are never traced, logged or stored in clear.
 */
#ifndef QELWU_H
#define QELWU_H

#include <stdint.h>

#define QELWU_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Result codes ------------------------------------------------------------------------ */
enum {
  QELWU_RC_OK = 0,
  QELWU_RC_BAD_HANDLE = 6,       /* no such session or instance, or it has ended */
  QELWU_RC_NOT_READY = 21,       /* the unit is not initialised, not started, or already is */
  QELWU_RC_INVALID_ARG = 87,     /* a null pointer, a length out of range, a malformed name */
  QELWU_RC_NO_MEMORY = 105,      /* memory ran out */
  QELWU_RC_BUSY = 170,           /* qelwuTermFU called from a session thread */
  QELWU_RC_IO = 1016,            /* a socket could not be created, bound, written or read */
  QELWU_RC_CREATE_CLIENT = 30007 /* qelwsCreateClient failed: result minus 30007 is the NACK */
};

/* ---- Events passed to the session procedure ----------------------------------------------- */
enum {
  QELWI_MSG_INIT = 1,            /* a session thread starts (also posted to instance 0) */
  QELWI_MSG_TERM = 2,            /* a session thread ends */
  QELWI_MSG_OPEN = 3,            /* a client opened a session to this unit */
  QELWI_MSG_CLOSE = 4,           /* the session was closed (by either side, or by qelwuTermFU) */
  QELWI_MSG_RECV = 5,            /* a message arrived: message and length come with the event */
  QELWI_MSG_TIMEOUT = 6,         /* the session timer expired */
  QELWI_MSG_CLIENT_OPEN = 7,     /* first event of a child session made by qelwsCreateClient */
  QELWI_MSG_CLIENT_COMP = 8,     /* posted by a child to its parent: the pulled document is in */
  QELWI_MSG_CLIENT_FAIL = 9,     /* posted by a child to its parent: the pull failed */
  /* 10 has no name */
  QELWI_MSG_PARENT_CLOSED = 11   /* posted by a parent to its child: the parent ended */
};

/* The integer that comes with QELWI_MSG_CLOSE and QELWI_MSG_TIMEOUT: the NACK code a session
 * reports when it passes the end on to its partner (a general failure). */
#define QELWU_CLOSE_ARGUMENT 3

/* Longest message, in bytes, that one frame carries. */
#define QELWU_MAX_MESSAGE 65535u

/* Handles stay within 1..INT32_MAX. Instance 0 names session control itself: posts to it are
 * delivered on the unit's control thread. Session handles and instance handles are different
 * numbers: the calls that take a session want the record's sessionHandle. */
typedef int32_t QelwHInst;
typedef int32_t QelwHSession;

/* One session's instance record. It lives in memory only (natural 64-bit layout) and is owned
 * by the layer. The pointer that qelwiGetInstanceData gives stays valid while the session runs,
 * and after it ended for as long as its parent or child still runs; it shows later changes of
 * the work-area pointer. Nobody but the layer writes it. */
typedef struct QelwInstance {
  QelwHSession sessionHandle;    /* passed to every send, close, timer and attribute call */
  char sessionName[64];          /* "address:port" of the other side, zero-terminated */
  QelwHInst parentInstance;      /* nonzero only in a child session: the session that opened it */
  QelwHInst childInstance;       /* in a parent session: the last child it opened, else 0 */
  int32_t storedAttributeLength; /* 12 when an attribute entry is stored, 0 when none */
  const void* storedAttribute;   /* the layer's copy of the 12-byte entry, or null */
  void* workAreaPtr;             /* set by qelwiSetWorkAreaPtr; null until then */
} QelwInstance;

/* The session procedure: called for every event of every session, on that session's thread.
 * message and length: the received message (QELWI_MSG_RECV) or the posted text (null when
 * none); valid during the call only. argument: the posted integer, QELWU_CLOSE_ARGUMENT for
 * events 4 and 6, else 0. The layer does not act on the result. */
typedef int (*QelwSessionProc)(QelwHInst instance, int event, uint8_t* message, uint16_t length,
                               int argument);

/* Receives one text per line that the layer writes to the operation log (sessions opened,
 * refused and closed; the unit published and withdrawn). Called on the layer's threads, possibly
 * several at once; the text is valid during the call only. */
typedef void (*QelwMessageCallback)(const char* text);

/* The endpoint list handed to qelwuInitFU: entries of three 32-bit words. The first entry's
 * port is the port listened on when the registry has no Port value (the registry wins); the
 * other words are not read. The list may be null. */
typedef struct QelwEndpoint {
  uint32_t port;
  uint32_t address;   /* not read: the registry value Bind names the address */
  uint32_t transport; /* 1 = TCP; not read */
} QelwEndpoint;

typedef struct QelwEndpointList {
  QelwEndpoint* entries;
  uint32_t count;
} QelwEndpointList;

/* SLMID: which Salutation Manager a unit is reached through. All zero: the local document
 * manager. Otherwise byte 0 is 1, bytes 1 to 4 the IPv4 address (in address order), bytes 5
 * and 6 the port (big-endian), the rest zero. */
typedef struct QelwSLMID {
  uint8_t bytes[16];
} QelwSLMID;

/* ---- Server side: life cycle (qelwu, qelwslmc) --------------------------------------------- */

/* Initialises the unit: from now on proc is called for every event of every session. fudr is
 * not read (qelwsStartFU gets the record to publish). endpoints may be null. callback may be
 * null. Starts the control thread (instance 0), reads the limits of opening sessions from the
 * registry (first-frame deadline, the wait after failed logins; see README.md) and raises the
 * process's soft limit of open descriptors to its hard limit. QELWU_RC_NOT_READY when already
 * initialised. */
QELWU_API int qelwuInitFU(QelwSessionProc proc, const uint8_t* fudr,
                          const QelwEndpointList* endpoints, QelwMessageCallback callback);

/* Ends the unit: stops listening, closes every session (each gets QELWI_MSG_CLOSE and
 * QELWI_MSG_TERM), delivers QELWI_MSG_TERM to instance 0 on the control thread, joins every
 * thread, and only then returns. No call of proc follows. Returns 0 also when not initialised. */
QELWU_API int qelwuTermFU(void);

/* Publishes the unit: listens on Bind:Port of the registry and answers capability queries with
 * fudr (copied), *preferedFUHandle, the unit name and the product name. Sessions must name
 * *preferedFUHandle; the handle granted is written back (always the one asked for). */
QELWU_API int qelwsStartFU(const uint8_t* fudr, uint16_t length, uint32_t* preferedFUHandle);

/* Withdraws the unit: no new session or capability query is accepted; open sessions go on. */
QELWU_API int qelwsStopFU(void);

/* The signal handler the document manager installs (signal()-compatible). Interrupt,
 * termination and break are recorded and reported through qelwsSignalFd; the fatal conditions
 * (abort, floating-point error, illegal instruction, invalid memory access) write one line to
 * standard error and end the process with the signal's default action. Async-signal-safe. */
QELWU_API void qelwsSignalHandler(int sig);
/* A descriptor that becomes readable once an interrupt, termination or break signal arrived
 * (a program watches it, e.g. with a socket notifier, and takes its shutdown path); -1 when it
 * could not be made. */
QELWU_API int qelwsSignalFd(void);
/* The last interrupt, termination or break signal received, or 0. */
QELWU_API int qelwsSignalPending(void);

/* ---- Server side: sessions --------------------------------------------------------------- */

/* Sends one message (at most 65535 bytes; length 0 is refused) on the session. Returns when the
 * frame was handed whole to the connection; QELWU_RC_IO when the connection is gone. */
QELWU_API int qelwsSendSLM(QelwHSession session, const uint8_t* buffer, uint16_t length);

/* Closes the session: after the current call of the session procedure returns, what was sent is
 * flushed, a CLOSE frame follows, the connection ends, and the session gets QELWI_MSG_CLOSE and
 * QELWI_MSG_TERM. A second close is harmless. */
QELWU_API int qelwsCloseSession(QelwHSession session);

/* Opens a child session of `session` to the unit named by slmid and hFU, with userId and
 * password (null or "" for none). Only the local unit (zero SLMID, or this unit's own address)
 * and the peers in the registry are reached. On success the child's record names the parent and
 * the parent's record names the child; the child's thread starts once the parent's current call
 * of the session procedure has returned, and its first events are QELWI_MSG_INIT and
 * QELWI_MSG_CLIENT_OPEN. Failures return 30007 plus the NACK code to report:
 *   30007 + 131  the source unit is not reachable from here (malformed or unknown SLMID);
 *   30007 + 1000 + d  the other Salutation Manager refused the open with detail d
 *                (1 bad hFU, 3 unit not available, 4 too many sessions, 5 anonymous session
 *                refused, 6 authentication failure), or d = 3 when no connection could be made
 *                or no answer came within 10 seconds;
 *   30007 + 3    a bad session handle or no memory. */
QELWU_API int qelwsCreateClient(QelwHSession session, const QelwSLMID* slmid, int32_t hFU,
                                const char* userId, const char* password);

/* ---- Instance services (QELWINST) and session control (QELWIDSC) -------------------------- */

/* *record = the instance's record (see QelwInstance for its lifetime). */
QELWU_API int qelwiGetInstanceData(QelwHInst instance, QelwInstance** record);
/* Sets the record's work-area pointer; null detaches it. */
QELWU_API int qelwiSetWorkAreaPtr(QelwHInst instance, void* pointer);
/* Arms the session timer (seconds 0 to INT32_MAX; 0 expires at once), replacing a running one;
 * on expiry the session gets QELWI_MSG_TIMEOUT once. */
QELWU_API int qelwiSetTimer(QelwHSession session, int seconds);
/* Stops the session timer; a time-out already queued is dropped. */
QELWU_API int qelwiStopTimer(QelwHSession session);
/* Keeps a copy of the 12-byte attribute entry (length 12) or drops it (null and 0). */
QELWU_API int qelwiSetAttribute(QelwHSession session, const void* entry, int length);
/* The number of sessions (children included) whose threads have not ended yet. */
QELWU_API int qelwiGetSessionCount(void);
/* Queues event with a copy of text (length bytes; null for none) and argument to the target
 * instance; its session procedure receives them later on its own thread. Instance 0 is the
 * control thread. QELWU_RC_BAD_HANDLE when the target has ended or never was. */
QELWU_API int qelwiPutMSGtoSessionControl(QelwHInst target, int event, const uint8_t* text,
                                          uint16_t length, int argument);

/* ---- Accounts and peers (the Salutation Manager key) -------------------------------------- */

/* Adds or replaces an account. The password is kept as a salted PBKDF2-HMAC-SHA-256 hash.
 * User names: 1 to 64 bytes, no control characters and no backslash. Passwords: 1 to 255 bytes. */
QELWU_API int qelwuAccountAdd(const char* user, const char* password);
/* Removes an account; QELWU_RC_BAD_HANDLE when there is none. */
QELWU_API int qelwuAccountRemove(const char* user);
/* 0 when user and password match an account, QELWU_RC_BAD_HANDLE otherwise (also for an
 * unknown user; the time taken does not tell which). */
QELWU_API int qelwuAccountCheck(const char* user, const char* password);

/* A known Salutation Manager (a subkey "address:port" of Peers). */
typedef struct QelwucPeer {
  char address[16];   /* dotted IPv4 */
  uint16_t port;
  char host[256];     /* the host name it was found by, or "" */
} QelwucPeer;

/* Adds (or updates) a peer; address is a dotted IPv4 text. */
QELWU_API int qelwucPeerAdd(const char* address, uint16_t port, const char* host);
/* Removes a peer; QELWU_RC_BAD_HANDLE when there is none. */
QELWU_API int qelwucPeerRemove(const char* address, uint16_t port);
/* *peers is new (free with qelwucFreeBuffer; null when *count is 0). */
QELWU_API int qelwucPeerList(QelwucPeer** peers, uint32_t* count);

/* SLMID helpers. qelwucMakeSLMID: address null or "" gives the all-zero local SLMID. */
QELWU_API int qelwucMakeSLMID(const char* address, uint16_t port, QelwSLMID* slmid);
/* 0 and *isLocal = 1 for the all-zero SLMID; 0, *isLocal = 0 and the address and port for a
 * remote one; 0x10000110 for a malformed SLMID. */
QELWU_API int qelwucParseSLMID(const QelwSLMID* slmid, int* isLocal, char address[16],
                               uint16_t* port);
/* Where the local unit listens (Bind and Port of the registry; a Bind of 0.0.0.0 gives
 * 127.0.0.1). */
QELWU_API int qelwucLocalEndpoint(char address[16], uint16_t* port);

/* ---- Client side ------------------------------------------------------------------------- */

/* Result codes of the client side (the client library's own codes). */
enum {
  QELWUC_RC_SLM = 10000,       /* refused by the Salutation Manager; detail its code */
  QELWUC_RC_NO_UNIT = 10001,   /* no unit answers at that address (detail: errno) */
  QELWUC_RC_CLOSED = 10004,    /* the other side closed the session */
  QELWUC_RC_TIMEOUT = 10005    /* no answer in time */
};
/* Details with QELWUC_RC_SLM (also the codes of an OPEN_RESULT frame). */
enum {
  QELWUC_DETAIL_BAD_HFU = 1,
  QELWUC_DETAIL_PROTOCOL = 2,    /* the other side broke the frame rules */
  QELWUC_DETAIL_NOT_AVAILABLE = 3,
  QELWUC_DETAIL_TOO_MANY = 4,
  QELWUC_DETAIL_ANONYMOUS = 5,   /* a session without credentials is not allowed from here */
  QELWUC_DETAIL_AUTH = 6,
  QELWUC_DETAIL_BAD_SLMID = 0x10000110
};

typedef struct QelwucConnection QelwucConnection;

/* Connects to host:port (a host name or dotted IPv4) and opens a session to unit hFU with user
 * and password (null or "" for none), waiting at most timeoutSeconds (1 or more) for each step.
 * *connection is new: end it with qelwucClose. *detail (may be null) gets the detail code. */
QELWU_API int qelwucConnect(const char* host, uint16_t port, int32_t hFU, const char* user,
                            const char* password, int timeoutSeconds,
                            QelwucConnection** connection, int* detail);
/* Sends one message of 1 to 65535 bytes. */
QELWU_API int qelwucSend(QelwucConnection* connection, const uint8_t* message, uint32_t length);
/* Waits at most timeoutMs (negative: no limit) for the next message. *message is new (free with
 * qelwucFreeBuffer); its length is *length. QELWUC_RC_CLOSED when the other side closed,
 * QELWUC_RC_TIMEOUT when nothing came in time (the connection stays usable). */
QELWU_API int qelwucReceive(QelwucConnection* connection, int timeoutMs, uint8_t** message,
                            uint32_t* length);
/* Sends CLOSE, ends the connection and frees it; null is harmless. */
QELWU_API void qelwucClose(QelwucConnection* connection);
/* As qelwucClose, for a connection whose exchange is complete (the unit gave its last answer and
 * sends nothing more): sends CLOSE and ends the connection without waiting for the unit to close
 * its side, which a unit still working for the session (a delivery after a store's ACK) does
 * only when that work is done. */
QELWU_API void qelwucCloseCompleted(QelwucConnection* connection);
/* From another thread: makes a pending or later qelwucReceive/qelwucSend of the connection fail
 * at once (QELWUC_RC_CLOSED). Must not race qelwucClose of the same connection. */
QELWU_API void qelwucAbort(QelwucConnection* connection);

/* The answer to a capability query. */
typedef struct QelwucCapability {
  int32_t hFU;                          /* the unit's preferred handle */
  char name[64];                        /* the unit's name, zero-terminated */
  char manufacturerProductName[64];     /* "Quarrix Varnok" */
  uint32_t fudrLength;
  uint8_t* fudr;                        /* the unit's description record, opaque */
} QelwucCapability;

/* Asks the Salutation Manager at host:port for its unit. *capability is new: free it with
 * qelwucFreeBuffer (one call frees the record and its fudr). */
QELWU_API int qelwucQueryCapability(const char* host, uint16_t port, int timeoutSeconds,
                                    QelwucCapability** capability, int* detail);

/* Frees what a qelwuc call returned; null is harmless. */
QELWU_API void qelwucFreeBuffer(void* buffer);

#ifdef __cplusplus
}
#endif

#endif /* QELWU_H */
