// qelwmcpyeng.cpp - the transfer engine (see qelwmcpyeng.h).
#include "qelwmcpyeng.h"

#include <limits.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <set>

#include "qelwmcpyrc.h"
#include "qelwmcpyrec.h"
#include "qelwmcpytrc.h"
#include "qelxslm.h"

namespace qelwmcpy {
namespace {

// Both folders belong to the local document manager: 30001 holds staged copies that could not be
// delivered, and 30002 holds one error record for each destination such a copy missed.
constexpr uint32_t kParkFolder = 30001;
constexpr uint32_t kRecordFolder = 30002;

// Text longer than the buffer is cut by snprintf, which still terminates it. A call with document
// 17, third of five, gives the text followed by "(17 3/5)".
std::string progress(int id, int32_t doc, int i, int n) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%s(%d %d/%d)", engineText(id).c_str(), doc, i, n);
  return buffer;
}

// The pointer refers into the argument, so the string has to outlive the call it is passed to; a
// temporary would leave it dangling once the full expression ends.
const char* textOrNull(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

// The number alone is not enough: a source may give a number to a new document once the old one is
// deleted, so the creation time has to match as well.
bool sameDoc(const StagedEntry& e, int32_t id, const std::string& createTime) {
  return e.sourceDocId == id && e.sourceCreateTime == createTime;
}

}  // namespace

// Builds the target path from the definition, with OwnerName as an absolute, existing directory
// and Comment as the start of the file name. "/scan", "inv" and 7 give "/scan/inv0007.tif". *path
// is written on success and left alone when a check fails.
bool fileSystemTarget(const TransferInfo& d, int number, std::string* path) {
  const std::string& dir = d.OwnerName;
  const std::string& part = d.Comment;
  if (dir.empty() || dir[0] != '/') return false;
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (part == "." || part == "..") return false;
  // A slash would lead into another directory and control characters would garble the name. The
  // loop uses unsigned char so that bytes of UTF-8 text from 0x80 up are not taken as negative and
  // refused.
  for (unsigned char ch : part)
    if (ch == '/' || ch < 0x20 || ch == 0x7f) return false;
  char digits[16];
  // Four digits are a minimum, not a limit: 12345 gives "12345". Sixteen bytes hold any 32-bit int
  // with its sign.
  std::snprintf(digits, sizeof digits, "%04d", number);
  const std::string name = part + digits + ".tif";
  if (name.size() > NAME_MAX) return false;
  const std::string whole = (dir.back() == '/' ? dir : dir + "/") + name;
  // PATH_MAX counts the terminating zero and NAME_MAX does not, hence >= here and > above.
  if (whole.size() >= PATH_MAX) return false;
  *path = whole;
  return true;
}

Engine::Engine(Settings& settings, WorkerControl& control, LogSink& log,
               EngineObserver& observer, qelreg::Registry& reg)
    : settings_(settings), control_(control), log_(log), observer_(observer), staged_(reg) {}

const char* Engine::user(const TransferInfo& d) const { return textOrNull(d.UserId); }

// A password without a user could never pass the session layer's check: it is kept, not sent.
const char* Engine::password(const TransferInfo& d) const {
  return d.UserId.empty() ? nullptr : d.Password.c_str();
}

void Engine::status(const std::string& text) { observer_.SetStatus(text); }

// Writes one log row. The definition columns come from c when it is given, otherwise from the
// entry, which carries its own copy of them for the time after its definition is gone. docId 0 and
// a null dest leave their columns empty.
void Engine::row(int image, const std::string& contents, const StagedEntry* e,
                 const Current* c, int32_t docId, const DocumentManagerInfo* dest) {
  LogRow r;
  r.image = image;
  r.contents = contents;
  if (c) {
    r.FUName = c->def.FUName;
    r.SlmId = c->def.SlmId;
    r.HostName = c->def.HostName;
    r.FolderComment = c->def.FolderComment;
    r.FolderId = c->def.FolderId;
  } else if (e) {
    r.FUName = e->FUName;
    r.SlmId = e->SlmId;
    r.HostName = e->HostName;
    r.FolderComment = e->FolderComment;
    r.FolderId = e->FolderId;
  }
  if (docId) r.documentNumber = std::to_string(docId);
  if (dest) {
    r.destinationNumber = std::to_string(dest->FolderId);
    r.destinationComment = dest->FolderComment;
  }
  traceLine("log: document " + (r.documentNumber.empty() ? "-" : r.documentNumber) + ": " +
            contents + (dest ? " -> " + r.destinationNumber : ""));
  log_.AddLog(r);
}

// Asks for the local storage unit, with no host and an empty SLMID, and keeps its handle in
// control_.localHFU for the local calls. On failure the former handle stays and the session
// layer's code is returned.
int Engine::queryLocal() {
  QelxsCapability* cap = nullptr;
  int detail = 0;
  const int rc = qelxsGetFUCapabilityD(nullptr, SLMID{}, QELXS_FU_DOC_STORAGE, 0, &cap, &detail);
  if (rc == 0) {
    control_.localHFU = cap->hFU;
    qelxsFreeBuffer(cap);
  }
  return rc;
}

// The return value tells whether the folder could be read, *listed whether the document is in it.
// On failure *listed is untouched, so a caller must not read a false return as "document gone".
bool Engine::localListed(uint32_t folder, int32_t docId, bool* listed) {
  QelxsDocList* list = nullptr;
  int detail = 0;
  const int rc = qelxsListFolderDoc(SLMID{}, control_.localHFU, nullptr, nullptr, (int)folder,
                                    &list, &detail);
  if (rc != 0) return false;
  *listed = false;
  for (int32_t i = 0; i < list->count; ++i)
    if (list->entries[i].documentId == docId) *listed = true;
  qelxsFreeBuffer(list);
  return true;
}

// c.stored goes along with the index as the definition the settings already hold. It takes over
// the SlmId afterwards, so that a second write-back in the same pass carries the value just
// written and not the one before it.
void Engine::writeBack(Current& c) {
  settings_.updateTransferRuntime(c.index, c.stored, c.def.State, c.def.hFU, c.def.SlmId);
  c.stored.SlmId = c.def.SlmId;
}

// Lists the source folder and appends its documents to *docs. A failed first listing gets at most
// one recovery, a fresh capability query followed by a second listing; a false return means that
// the failure has been logged and *docs is unchanged.
bool Engine::listSource(Current& c, std::vector<Doc>* docs) {
  status(engineText(61207));
  TransferInfo& d = c.def;
  QelxsDocList* list = nullptr;
  int detail = 0;
  int rc = qelxsListFolderDoc(d.SlmId, d.hFU, user(d), password(d), (int)d.FolderId, &list,
                              &detail);
  if (rc != 0) {
    d.State = 2;
    observer_.SetTransferImage(c.index, d, kRowImageListFailed);
    int op = 0;
    const char* host = nullptr;
    // A bad handle means that the SLMID still reaches the host, so the query uses it and only hFU
    // is replaced. Other session layer failures query by host name, if there is one, and take a
    // new SLMID too. A NACK or any other code leaves op at 0 and gets no second attempt.
    if (rc == QELXS_RC_SLM && detail == QELXS_DETAIL_BAD_HANDLE) {
      op = kOpQueryCapability;
    } else if (rc == QELXS_RC_SLM && !d.HostName.empty()) {
      traceLine("SLMID reset.");
      op = kOpQueryByAddress;
      host = d.HostName.c_str();
    }
    if (op == 0) {
      writeBack(c);
      row(kLogImageFailure, RCtoString(rc, detail, kOpListFolderDoc, kTargetServer), nullptr,
          &c, 0, nullptr);
      return false;
    }
    QelxsCapability* cap = nullptr;
    int qd = 0;
    const int qrc = qelxsGetFUCapabilityD(host, host ? SLMID{} : d.SlmId, QELXS_FU_DOC_STORAGE,
                                          0, &cap, &qd);
    if (qrc != 0) {
      writeBack(c);
      row(kLogImageFailure, RCtoString(qrc, qd, op, kTargetServer), nullptr, &c, 0, nullptr);
      return false;
    }
    d.hFU = cap->hFU;
    if (host) d.SlmId = cap->slmId;
    qelxsFreeBuffer(cap);
    rc = qelxsListFolderDoc(d.SlmId, d.hFU, user(d), password(d), (int)d.FolderId, &list,
                            &detail);
    // Written before the result is looked at, so the new handle and SLMID are kept even if the
    // second listing fails.
    writeBack(c);
    if (rc != 0) {
      row(kLogImageFailure, RCtoString(rc, detail, kOpListFolderDoc, kTargetServer), nullptr,
          &c, 0, nullptr);
      return false;
    }
  } else {
    d.State = 1;
    observer_.SetTransferImage(c.index, d, kRowImageEnabled);
    writeBack(c);
  }
  // The entries' strings belong to the list buffer, so they are copied into Doc before the buffer
  // is freed; null strings become empty ones.
  for (int32_t i = 0; i < list->count; ++i) {
    const QelxsDocEntry& e = list->entries[i];
    docs->push_back(Doc{e.documentId, e.owner ? e.owner : "", e.comment ? e.comment : "",
                        e.createDateTime ? e.createDateTime : ""});
  }
  qelxsFreeBuffer(list);
  return true;
}

// Returns 0 when the source no longer has the document and 1 when it may still have it.
// finishStaged holds back the copies on 1.
int Engine::deleteAtSource(Current& c, StagedEntry& e) {
  const TransferInfo& d = c.def;
  QelxsDeleteRequest req{(int32_t)d.FolderId, e.sourceDocId};
  int detail = 0;
  const int rc = qelxsDeleteDoc(d.SlmId, d.hFU, user(d), password(d), &req, &detail);
  // 0x81: the document is gone already. NACK 4 (resource shortage) and every other failure
  // leave it at its source; the tracked staged copy waits for the next pass.
  if (rc == 0 || (rc == QELXS_RC_NACK && detail == 0x81)) {
    e.sourceDeleted = true;
    if (staged_.save(&e) != qelreg::kOk)
      row(kLogImageFailure, engineText(61453), &e, &c, e.sourceDocId, nullptr);
    return 0;
  }
  row(kLogImageFailure, RCtoString(rc, detail, kOpDeleteDoc, kTargetServer), &e, &c,
      e.sourceDocId, nullptr);
  return 1;
}

// Sets a staged copy aside for one destination that it could not reach: moves it into 30001 unless
// it is there already, then stores an error record in 30002. Two failed destinations therefore
// make one move and two records. True is returned only if the record was stored.
bool Engine::park(StagedEntry& e, uint32_t destination, const std::string& text) {
  int detail = 0;
  if (e.folder != kParkFolder) {
    int32_t to = (int32_t)kParkFolder, flag = 0, parked = 0;
    QelxsMoveRequest move{(int32_t)e.folder, e.docId, &to, &flag};
    const int rc = qelxsMoveDoc(SLMID{}, control_.localHFU, nullptr, nullptr, &move, &parked,
                                &detail);
    if (rc != 0) {
      traceNumber("move into 30001 failed, rc=", rc);
      row(kLogImageFailure, engineText(61451) + " " + RCtoString(rc, detail, kOpCopyDoc, kTargetManager),
          &e, nullptr, e.docId, nullptr);
      return false;
    }
    // The move gives the document a new number. Folder and number change together, because
    // copyStaged goes on copying to the remaining destinations from wherever the entry points.
    e.folder = kParkFolder;
    e.docId = parked;
    if (staged_.save(&e) != qelreg::kOk)
      row(kLogImageFailure, engineText(61453), &e, nullptr, e.docId, nullptr);
  }
  ErrorRecord record;
  record.when = std::time(nullptr);
  record.FUName = e.FUName;
  record.SlmId = e.SlmId;
  record.HostName = e.HostName;
  record.FolderComment = e.FolderComment;
  record.destination = destination;
  record.sourceDocId = (uint32_t)e.sourceDocId;
  record.parkedDocId = (uint32_t)e.docId;
  record.text = text;
  const std::string comment = formatErrorRecord(record);
  // The record has no document data; all it says is in the comment text.
  QelxsDataSource none{};
  int32_t mode = 1;
  QelxsStoreRequest store{(int32_t)kRecordFolder, &none, nullptr, &mode, textOrNull(e.OwnerName),
                          comment.c_str()};
  int recordId = 0;
  const int rc =
      qelxsStoreDoc(SLMID{}, control_.localHFU, nullptr, nullptr, &store, &recordId, &detail);
  if (rc != 0) {
    traceNumber("error record not stored, rc=", rc);
    row(kLogImageFailure,
        engineText(61452) + " " + RCtoString(rc, detail, kOpStoreDoc, kTargetManager), &e,
        nullptr, e.docId, nullptr);
    return false;
  }
  return true;
}

// Brings the staged copy to each destination still pending. Without a definition (c null) nothing
// is copied and each pending destination is parked. The result is kStoreFailed even if all
// failures were recorded, so that the caller can tell them from full success.
int Engine::copyStaged(StagedEntry& e, const Current* c) {
  bool failed = false;
  for (auto& [folder, state] : e.destinations) {
    if (state != DestState::Pending) continue;
    // What is still pending stays so in the entry, and the next pass takes up from there.
    if (control_.stop) return kStoreAbandon;
    DocumentManagerInfo dest{folder, ""};
    // Looked up for the comment shown in the log. A folder since removed from the definition is
    // still served, with an empty comment.
    if (c)
      for (const DocumentManagerInfo& m : c->def.destinations)
        if (m.FolderId == folder) dest = m;
    std::string text;
    if (c) {
      int32_t to = (int32_t)folder, flag = 0, copied = 0;
      int detail = 0;
      QelxsCopyRequest copy{(int32_t)e.folder, e.docId, &to, &flag};
      const int rc = qelxsCopyDoc(SLMID{}, control_.localHFU, nullptr, nullptr, &copy, &copied,
                                  &detail);
      if (rc == 0) {
        // Marked and saved right after each copy, so that a pass broken off later does not copy to
        // this destination a second time.
        state = DestState::Done;
        if (staged_.save(&e) != qelreg::kOk)
          row(kLogImageFailure, engineText(61453), &e, c, e.sourceDocId, &dest);
        row(kLogImageSuccess, engineText(61242), &e, c, e.sourceDocId, &dest);
        continue;
      }
      // A session closed while stopping is the result of the stop and no fault of the destination,
      // so the copy is not parked and the destination stays pending.
      if (control_.stop && rc == QELXS_RC_CLOSED) return kStoreAbandon;
      text = RCtoString(rc, detail, kOpCopyDoc, kTargetManager);
      row(kLogImageFailure, text, &e, c, e.sourceDocId, &dest);
    } else {
      text = engineText(61454);  // the definition is gone: parked for the operator
    }
    failed = true;
    // If parking fails the state stays Pending, and the check after the loop then keeps the entry.
    // Example: A is copied, B fails and is recorded; nothing is pending, the copy stays in 30001
    // and the entry is removed.
    if (park(e, folder, text)) {
      state = DestState::Recorded;
      if (staged_.save(&e) != qelreg::kOk)
        row(kLogImageFailure, engineText(61453), &e, c, e.docId, &dest);
    }
  }
  for (const auto& [folder, state] : e.destinations)
    if (state == DestState::Pending) return kStoreFailed;  // tracked: a later pass finishes
  // A parked copy is left for the operator; one still in the staging folder has served its purpose
  // and is deleted. 0x81 means that it is gone already.
  if (e.folder != kParkFolder) {
    QelxsDeleteRequest del{(int32_t)e.folder, e.docId};
    int detail = 0;
    const int rc = qelxsDeleteDoc(SLMID{}, control_.localHFU, nullptr, nullptr, &del, &detail);
    if (rc != 0 && !(rc == QELXS_RC_NACK && detail == 0x81)) {
      DocumentManagerInfo staging{e.folder, engineText(kTargetStaging)};
      row(kLogImageFailure, RCtoString(rc, detail, kOpDeleteDoc, kTargetManager), &e, c,
          e.docId, &staging);
      // The entry stays with no destination pending, so a later pass skips the loop above and
      // repeats just the deletion.
      return kStoreFailed;
    }
  }
  staged_.remove(e);
  return failed ? kStoreFailed : kStoreDone;
}

// Deletes the document at its source first and copies the staged one afterwards. While the
// deletion fails nothing is delivered and the entry waits. With c null the source is not contacted
// at all.
int Engine::finishStaged(Current* c, StagedEntry& e, const std::vector<Doc>* listed) {
  if (!e.sourceDeleted && c) {
    bool still = true;
    // A document missing from a listing read in this pass has already left the source, so no
    // delete request is sent. With no listing given, the deletion is always requested.
    if (listed) {
      still = false;
      for (const Doc& d : *listed)
        if (sameDoc(e, d.id, d.createTime)) still = true;
    }
    if (!still) {
      e.sourceDeleted = true;
      staged_.save(&e);
    } else if (deleteAtSource(*c, e) != 0) {
      return kStoreFailed;
    }
  }
  return copyStaged(e, c);
}

// Moves one document in stages: the source keeps it ready under a handle, the local document
// manager pulls it into the staging folder with that handle, and finishStaged does the rest from
// the tracked entry.
int Engine::transferDocument(Current& c, const Doc& doc, int i, int n) {
  TransferInfo& d = c.def;
  status(progress(61208, doc.id, i, n));
  QelxsDataDestination keep{};
  keep.kind = QELXS_DEST_KEEP;
  QelxsRetrieveRequest rq{(int32_t)d.FolderId, doc.id, &keep, 0, 0};
  int handle = 0, detail = 0;
  int rc = qelxsRetrieveDoc(d.SlmId, d.hFU, user(d), password(d), &rq, &handle, &detail);
  if (rc != 0) {
    if (control_.stop) return kStoreAbandon;
    row(kLogImageFailure, RCtoString(rc, detail, kOpRetrieveDoc, kTargetServer), nullptr, &c,
        doc.id, nullptr);
    return kStoreFailed;
  }

  status(progress(61241, doc.id, i, n));
  QelxsDataSource src{};
  src.kind = QELXS_SOURCE_PULL;
  src.hFU = d.hFU;
  src.slmId = d.SlmId;
  const int32_t h = handle, mode = 1;
  // The document's own owner and comment win; those of the definition fill in where they are
  // empty.
  const std::string& owner = !doc.owner.empty() ? doc.owner : d.OwnerName;
  const std::string& comment = !doc.comment.empty() ? doc.comment : d.Comment;
  QelxsStoreRequest store{(int32_t)kStagingFolder, &src, &h, &mode, textOrNull(owner),
                          textOrNull(comment)};
  int staged = 0;
  char nack[256];
  rc = qelxsStoreDocEx(SLMID{}, control_.localHFU, nullptr, nullptr, &store, kPullAnswerTimeOut,
                       &staged, &detail, nack, sizeof nack);
  // The local handle is stale, so it is queried anew and the store repeated once. The source's
  // handle h is used again, without a second retrieval. If the query fails, its code takes the
  // place of the store's.
  if (rc == QELXS_RC_SLM && detail == QELXS_DETAIL_BAD_HANDLE) {
    traceLine("FU handle reset.");
    const int qrc = queryLocal();
    if (qrc == 0)
      rc = qelxsStoreDocEx(SLMID{}, control_.localHFU, nullptr, nullptr, &store,
                           kPullAnswerTimeOut, &staged, &detail, nack, sizeof nack);
    else
      rc = qrc;
  }
  if (rc != 0) {
    if (control_.stop && rc == QELXS_RC_CLOSED) return kStoreAbandon;
    const int mapped = mapPullDetail(rc, detail, nack);
    // front() needs at least one destination; qelwcProcessCopyDocument turns away a FileSystem 0
    // definition without any before its folder is listed.
    row(kLogImageFailure, RCtoString(rc, mapped, kOpStoreDoc, kTargetStaging), nullptr, &c,
        doc.id, &d.destinations.front());
    // This one mapped detail ends the definition's documents for the pass; after other failures
    // the next document is tried.
    return rc == QELXS_RC_NACK && mapped == 2004 ? kStoreSkipRest : kStoreFailed;
  }

  // The entry is saved before finishStaged deletes the source document, so that the staged copy is
  // already on record when it becomes the remaining one.
  StagedEntry e;
  e.SlmId = d.SlmId;
  e.HostName = d.HostName;
  e.FUName = d.FUName;
  e.FolderComment = d.FolderComment;
  e.OwnerName = d.OwnerName;
  e.FolderId = d.FolderId;
  e.sourceDocId = doc.id;
  e.sourceCreateTime = doc.createTime;
  e.folder = kStagingFolder;
  e.docId = staged;
  for (const DocumentManagerInfo& m : d.destinations)
    e.destinations.emplace_back(m.FolderId, DestState::Pending);
  if (staged_.save(&e) != qelreg::kOk)
    row(kLogImageFailure, engineText(61453), &e, &c, doc.id, nullptr);
  return finishStaged(&c, e, nullptr);
}

// Retrieves one document straight into a file, with no staged copy and no tracked entry.
int Engine::fileSystemDocument(Current& c, const Doc& doc, int i, int n) {
  TransferInfo& d = c.def;
  status(progress(61208, doc.id, i, n));
  std::string path;
  // Checked again for each document, since the directory may have gone and a longer number makes a
  // longer name. The remaining documents are skipped on failure.
  if (!fileSystemTarget(d, doc.id, &path)) {
    row(kLogImageFailure, engineText(61399), nullptr, &c, doc.id, nullptr);
    return kStoreSkipRest;
  }
  QelxsDataDestination file{};
  file.kind = QELXS_DEST_FILE;
  // Points into path, which has to stay unchanged until the retrieval returns.
  file.fileName = path.c_str();
  QelxsRetrieveRequest rq{(int32_t)d.FolderId, doc.id, &file, 0, 0};
  int handle = 0, detail = 0;
  const int rc = qelxsRetrieveDoc(d.SlmId, d.hFU, user(d), password(d), &rq, &handle, &detail);
  if (rc != 0) {
    if (control_.stop) return kStoreAbandon;
    row(kLogImageFailure, RCtoString(rc, detail, kOpRetrieveDoc, kTargetServer), nullptr, &c,
        doc.id, nullptr);
    return kStoreFailed;
  }
  // Filled in here and not through row(), which can only put a folder number in the destination
  // column.
  LogRow r;
  r.image = kLogImageSuccess;
  r.contents = engineText(61242);
  r.FUName = d.FUName;
  r.SlmId = d.SlmId;
  r.HostName = d.HostName;
  r.FolderComment = d.FolderComment;
  r.FolderId = d.FolderId;
  r.documentNumber = std::to_string(doc.id);
  r.destinationNumber = path;  // the file is the destination
  traceLine(r.contents + " " + path);
  log_.AddLog(r);
  return kStoreDone;
}

// Runs one pass: first settles the tracked entries that have lost their copy or their definition,
// then works through the definitions in order. Returns 1 when stop broke it off and 0 otherwise,
// also when running was cleared.
int Engine::qelwcProcessCopyDocument() {
  const std::vector<TransferInfo> defs = settings_.transfers();
  if (defs.empty()) return 0;
  observer_.DeSelectAllTransfer();
  std::vector<StagedEntry> entries;
  if (staged_.load(&entries) != qelreg::kOk) traceLine("staged entries not readable");

  // An entry whose staged copy is gone (the document manager parked it at its start) is
  // dropped; one whose definition is gone is parked for the destinations not done.
  std::vector<StagedEntry> live;
  for (StagedEntry& e : entries) {
    // (Only 30000 is looked at: the system cabinet lists a document moved into 30001 under the
    // number it had before, so a parked copy cannot be found by its own number there.)
    bool listed = true;
    // An unreadable folder makes localListed return false, so the entry is kept; it is dropped
    // only after a listing that was read and does not show the document.
    if (e.folder == kStagingFolder && localListed(e.folder, e.docId, &listed) && !listed) {
      row(kLogImageFailure, engineText(61450), &e, nullptr, e.sourceDocId, nullptr);
      staged_.remove(e);
      continue;
    }
    bool defined = false;
    for (const TransferInfo& d : defs)
      if (belongsTo(e, d)) defined = true;
    if (!defined) {
      finishStaged(nullptr, e, nullptr);
      continue;
    }
    live.push_back(std::move(e));
  }

  for (size_t index = 0; index < defs.size(); ++index) {
    // stop gives up even between the steps of a document, while a cleared running lets the current
    // document finish and takes no new one.
    if (control_.stop) return 1;
    if (defs[index].State == 0) continue;
    // Two copies of the definition: the pass changes def, while stored keeps what the settings
    // hold for writeBack.
    Current c{index, defs[index], defs[index]};
    observer_.SelectTransfer(index, c.def);
    if (!control_.running) {
      observer_.DeSelectTransfer(index, c.def);
      return 0;
    }
    std::string path;
    if (c.def.FileSystem == 0 && c.def.destinations.empty()) {
      row(kLogImageFailure, engineText(61398), nullptr, &c, 0, nullptr);
    } else if (c.def.FileSystem == 1 && !fileSystemTarget(c.def, 0, &path)) {
      row(kLogImageFailure, engineText(61399), nullptr, &c, 0, nullptr);
    } else {
      std::vector<Doc> docs;
      if (listSource(c, &docs)) {
        // This definition's tracked documents first; none of them is fetched again.
        std::set<std::pair<int32_t, std::string>> tracked;
        // Each entry is put into tracked before it is worked on, whatever comes of it. A document
        // whose deletion failed is still in docs, and fetching it again would stage it twice.
        for (StagedEntry& e : live) {
          if (!belongsTo(e, c.def)) continue;
          tracked.insert({e.sourceDocId, e.sourceCreateTime});
          if (!control_.running || control_.stop) continue;
          if (finishStaged(&c, e, &docs) == kStoreAbandon) return 1;
        }
        const int n = (int)docs.size();
        // Tracked documents are skipped but still counted, so the progress text may jump, for
        // example from 1/5 to 3/5.
        for (int i = 0; i < n && control_.running; ++i) {
          if (control_.stop) return 1;
          if (tracked.count({docs[i].id, docs[i].createTime})) continue;
          const int r = c.def.FileSystem == 1 ? fileSystemDocument(c, docs[i], i + 1, n)
                                              : transferDocument(c, docs[i], i + 1, n);
          if (r == kStoreAbandon) {
            observer_.DeSelectTransfer(index, c.def);
            return 1;
          }
          // Leaves this definition's documents only; the next definition is still processed.
          if (r == kStoreSkipRest) break;
        }
      }
    }
    observer_.DeSelectTransfer(index, c.def);
  }
  return 0;
}

}  // namespace qelwmcpy
