/* qelwl.h - tracing and the operation log.
 *
 * QELWL_TRACE writes one line to the trace file; lines of level 100 (operator text) and 110 (job
 * completion), and every qelwlLogMsg line, also reach the sink a program registers (the document
 * manager's operation log). Safe from any thread: every line is written whole with one write,
 * so lines of many threads never interleave. Callers never pass a password to any call here.
 *
 * Usable from C and C++. No call fails in a way the caller must handle.
 */
#ifndef QELWL_H
#define QELWL_H

#ifdef __cplusplus
extern "C" {
#endif

enum {
  QELWL_LEVEL_FAILURE = 1,   /* something failed */
  QELWL_LEVEL_CALL = 2,      /* an entry point was called */
  QELWL_LEVEL_DETAIL = 3,    /* detail */
  QELWL_LEVEL_OPERATOR = 100,/* a text meant for the operator */
  QELWL_LEVEL_JOB = 110      /* a job completion */
};

/* One trace line: module (source module name such as "qelwk"), line, signature of the calling
 * function, level, printf-style format. Lines of levels 1 to 3 are written when their level is
 * at most the trace level; 100 and 110 are always written and also go to the sink. */
void qelwlTrace(const char* module, int line, const char* signature, int level,
                const char* format, ...) __attribute__((format(printf, 5, 6)));

#define QELWL_TRACE(module, line, signature, level, ...) \
  qelwlTrace((module), (line), (signature), (level), __VA_ARGS__)

/* The trace level (only levels 1..3 are filtered); the default is 3. */
void qelwlSetTraceLevel(unsigned short level);
int qelwlGetTraceLevel(void);

/* One operation-log line of a session: kind (0 command received, 1 message inside a command,
 * 2 the ACK or NACK ending a command), session name, command tag, message tag, direction
 * (0 received, 1 sent), document or folder (-1 none), text (NACK text or ""), code (NACK code or
 * 0). The line is formatted once and written to the log file when the log switch is on, and
 * handed to the sink. */
void qelwlLogMsg(int kind, const char* session, int command, int tag, int direction, int doc,
                 const char* text, int code);

/* The log file that qelwlLogMsg lines are appended to while the switch is on. Returns 0 when the
 * path was taken (an empty or too long path is refused with -1). */
int qelwlSetLogPath(const char* path);
/* 1 on, 0 off; off by default. Returns 0. */
int qelwlSetLogSwitch(int on);

/* The sink: called with each operator (100), job (110) and log line, on the caller's thread,
 * with the whole line text (no newline). The sink must be safe from any thread. Passing null
 * removes it. The context pointer is handed back unchanged. */
typedef void (*QelwlSink)(int level, const char* text, void* context);
void qelwlSetSink(QelwlSink sink, void* context);

/* The trace file: QEL_TRACE_FILE in the environment when set, else the value described in the
 * module's README. A program may set it explicitly; null or "" returns to the default. */
void qelwlSetTracePath(const char* path);

#ifdef __cplusplus
}
#endif

#endif /* QELWL_H */
