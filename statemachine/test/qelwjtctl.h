// qelwjtctl.h - the control of the test cabinets (qelwjtcab.cpp): what each one answers, the
// calls it got and its handle table. The cabinets and the tests link this one shared library,
// so both see the same state in the test process. Safe from any thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "qeldf.h"

#define QELWJT_API __attribute__((visibility("default")))

namespace qelwjt {

// One item a retrieve hands out (qelDfRetrieveNext): its result, type, flags and length; the
// bytes are zeros.
struct Item {
  int rc = 0;
  int type = QELDF_ITEM_DATA;
  Flags flags{0, 0, 0};
  int length = 0;
};

struct Script {
  int initFio = 0;                          // result of qelDfInitFIO
  std::vector<int> initThread;              // results of the next qelDfInitFIOThread calls; then 0
  std::map<std::string, int> results;      // entry name ("StoreDoc") -> result of that entry
  std::map<int, std::string> errorTexts;    // qelDfGetErrorMsg: result code -> text
  std::vector<QelDfFolderDescription> folders;  // what qelDfGetFolderDescription hands out
  int folderPage = 0;  // above 0: at most this many folders per call
  bool hasDocument = false;  // qelDfGetDocDescription with a document: one description
  std::vector<Item> items;   // qelDfRetrieveNext, in order; afterwards empty data without flags
  // qelDfGetDocDescription of a list: this many documents (numbers 1, 2, ...), paged by the
  // capacity through a handle of the cabinet's table, released with the last page.
  int documents = 0;
  int newFolder = 0;  // the number qelDfCreateFolder gives
  // When set, the count both list calls report, whatever they wrote.
  bool overrideCount = false;
  int reportedCount = 0;
};

// Forgets every script, call and handle.
QELWJT_API void reset();
// The script of one cabinet (by its name), to change before the cabinet is called.
QELWJT_API void setScript(const std::string& cabinet, const Script& script);
QELWJT_API Script script(const std::string& cabinet);
// A folder description for a script.
QELWJT_API QelDfFolderDescription folder(uint32_t id, const std::string& comment);

// The calls a cabinet got, in order ("InitFIO", "AbortHandle 3", ...).
QELWJT_API std::vector<std::string> calls(const std::string& cabinet);
QELWJT_API int countCalls(const std::string& cabinet, const std::string& call);
QELWJT_API void recordCall(const std::string& cabinet, const std::string& call);
// The next result of qelDfInitFIOThread of a cabinet.
QELWJT_API int nextInitThread(const std::string& cabinet);

// Where a document-list walk of a handle stands (0 when unknown), and setting it.
QELWJT_API int walkPosition(const std::string& cabinet, int handle);
QELWJT_API void setWalkPosition(const std::string& cabinet, int handle, int position);

// The next item of the cabinet's retrieve.
QELWJT_API Item nextItem(const std::string& cabinet);

// The cabinet's handle table: the lowest free handle from 1, as every cabinet keeps it.
QELWJT_API int openHandle(const std::string& cabinet);
QELWJT_API bool releaseHandle(const std::string& cabinet, int handle);
QELWJT_API bool isOpen(const std::string& cabinet, int handle);

}  // namespace qelwjt
