// qelwmcpyeng.h - the transfer engine: one pass over the enabled definitions.
//
// For each definition the source folder is listed; each document is kept at the source by a
// deferred retrieve, pulled by the local document manager into the staging folder 30000
// (qelxsStoreDocEx, bounded only by kPullAnswerTimeOut), tracked (qelwmcpystg.h), deleted at
// the source, copied to each destination in order, and the staged copy deleted. The first failed
// copy parks the staged copy in 30001 and stores one error record per failed destination in
// 30002. A definition with FileSystem 1 retrieves each document into a file instead.
//
// The engine runs on the worker thread only; it reads the definitions as copies from the
// Settings model and writes back state, hFU and SlmId through it. Rows go to the LogSink, the
// status line, selection and row images to the EngineObserver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qelreg.h"
#include "qelwmcpydef.h"
#include "qelwmcpylog.h"
#include "qelwmcpymdl.h"
#include "qelwmcpyobs.h"
#include "qelwmcpystg.h"

namespace qelwmcpy {

// The bound of a pulled store's answer: the document manager's own bound on a parent session
// waiting for its child, so a slow pull is never abandoned while the manager still works on it.
inline constexpr int kPullAnswerTimeOut = 65535;

// Results of the store step.
enum StoreResult : int {
  kStoreDone = 0,        // stored at every destination
  kStoreFailed = 1,      // not stored, or not everywhere; the next document follows
  kStoreAbandon = 2,     // the pass is abandoned (exit)
  kStoreSkipRest = 3,    // the source refuses for now: this definition's other documents wait
};

// Checks the file-system target of a definition: OwnerName an absolute path of an existing
// directory, Comment a name part without "/", NUL or control characters and not "." or "..",
// the whole name within NAME_MAX and PATH_MAX. On success *path is "<OwnerName>/<Comment>%04d.tif"
// of number.
bool fileSystemTarget(const TransferInfo& definition, int number, std::string* path);

class Engine {
 public:
  // Every argument must outlive the engine.
  Engine(Settings& settings, WorkerControl& control, LogSink& log, EngineObserver& observer,
         qelreg::Registry& reg);

  // One pass: 0 normal end, 1 the pass was abandoned (stop, or a step that ends the pass).
  int qelwcProcessCopyDocument();

 private:
  struct Doc {
    int32_t id = 0;
    std::string owner, comment, createTime;
  };
  struct Current {  // the definition a pass works on
    size_t index = 0;
    TransferInfo def;     // the copy the pass uses
    TransferInfo stored;  // as it was read, to find it again in the model
  };

  bool listSource(Current& c, std::vector<Doc>* docs);
  void writeBack(Current& c);
  int transferDocument(Current& c, const Doc& doc, int i, int n);
  int fileSystemDocument(Current& c, const Doc& doc, int i, int n);
  int finishStaged(Current* c, StagedEntry& e, const std::vector<Doc>* listed);
  int deleteAtSource(Current& c, StagedEntry& e);
  int copyStaged(StagedEntry& e, const Current* c);
  bool park(StagedEntry& e, uint32_t destination, const std::string& text);
  int queryLocal();

  void row(int image, const std::string& contents, const StagedEntry* e, const Current* c,
           int32_t docId, const DocumentManagerInfo* dest);
  void status(const std::string& text);
  const char* user(const TransferInfo& d) const;
  const char* password(const TransferInfo& d) const;
  bool localListed(uint32_t folder, int32_t docId, bool* listed);

  Settings& settings_;
  WorkerControl& control_;
  LogSink& log_;
  EngineObserver& observer_;
  StagedStore staged_;
};

}  // namespace qelwmcpy
