/* qelwl.h - tracing and the operation log.
 *
 * QELWL_TRACE writes one line to the trace file; lines of level 100 (operator text) and 110 (job
 * completion), and every qelwlLogMsg line, also reach the sink a program registers (the document
 * manager's operation log) and, while the log switch is on, the log file. Safe from any thread:
 * every line is written whole with one write(2) to a file opened with O_APPEND, so lines of many
 * threads and processes never interleave. The line formats and file paths are described in the
 * module's README.md. Callers never pass a password to any call here.
 *
 * Usable from C and C++. No call fails in a way the caller must handle; no call throws.
 */
#ifndef QELWL_H
#define QELWL_H

#define QELWL_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

enum {
  QELWL_LEVEL_LOG = 0,       /* the sink's level of a qelwlLogMsg line */
  QELWL_LEVEL_FAILURE = 1,   /* something failed */
  QELWL_LEVEL_CALL = 2,      /* an entry point was called */
  QELWL_LEVEL_DETAIL = 3,    /* detail */
  QELWL_LEVEL_OPERATOR = 100,/* a text meant for the operator */
  QELWL_LEVEL_JOB = 110      /* a job completion */
};

/* Longest line written, in bytes, its newline included. A longer line is cut (never inside a
 * UTF-8 character) and still ends in a newline. */
#define QELWL_MAX_LINE 8192

/* One trace line: module (source module name such as "qelwk"), line, signature of the calling
 * function ("" for none), level, printf-style format. Lines of levels below 100 are written when
 * their level is at most the trace level; 100 and above are always written, and 100 and 110 also
 * go to the sink and, while the log switch is on, to the log file. Newlines and other control
 * characters in the texts become blanks, so one call is one line. Null texts count as "". */
QELWL_API void qelwlTrace(const char* module, int line, const char* signature, int level,
                          const char* format, ...) __attribute__((format(printf, 5, 6)));

#define QELWL_TRACE(module, line, signature, level, ...) \
  qelwlTrace((module), (line), (signature), (level), __VA_ARGS__)

/* The trace level (only levels below 100 are filtered); the default is 3. The registry value
 * TraceLevel is 32-bit: a caller passes its low 16 bits. */
QELWL_API void qelwlSetTraceLevel(unsigned short level);
QELWL_API int qelwlGetTraceLevel(void);

/* One operation-log line of a session: kind (0 command received, 1 message inside a command,
 * 2 the ACK or NACK ending a command), session name, command tag, message tag, direction
 * (0 received, 1 sent), document or folder (-1 none), text (NACK text or ""), code (NACK code or
 * 0). The line is formatted once, written to the log file when the log switch is on, and handed
 * to the sink with level QELWL_LEVEL_LOG. */
QELWL_API void qelwlLogMsg(int kind, const char* session, int command, int tag, int direction,
                           int doc, const char* text, int code);

/* The log file that operation-log lines are appended to while the switch is on (created with
 * mode 0600 at the first line). Returns 0 when the path was taken; an empty, null or too long
 * (PATH_MAX or more bytes) path is refused with -1 and the old path kept; 105 when memory ran
 * out. */
QELWL_API int qelwlSetLogPath(const char* path);
/* 1 on, 0 off (any other value counts as on); off by default. Returns 0. */
QELWL_API int qelwlSetLogSwitch(int on);

/* The sink: called with each operator (100), job (110) and log (0) line, on the caller's thread,
 * with the line's text (no time stamp, no newline; for 100 and 110 the formatted message only).
 * The sink must be safe from any thread; it may itself trace, but lines it writes at 100 or 110
 * do not reach the sink again. Passing null removes it. The context pointer is handed back
 * unchanged. When qelwlSetSink returns, calls of the previous sink on other threads have ended
 * and no new one starts, so its context may then be freed (called from inside a sink, it does
 * not wait). */
typedef void (*QelwlSink)(int level, const char* text, void* context);
QELWL_API void qelwlSetSink(QelwlSink sink, void* context);

/* The trace file: QEL_TRACE_FILE in the environment when set and not empty, else the path set
 * here, else the default described in the module's README. Every call closes the current file;
 * the next line opens the file found then (so a rotated file is picked up by calling this
 * again). Null or "" returns to the default. */
QELWL_API void qelwlSetTracePath(const char* path);

#ifdef __cplusplus
}
#endif

#endif /* QELWL_H */
