// qelwkreg.h - the system cabinet's index in the registry: its running settings, and the
// document subkeys of its three folders with their values `DocDesc`, `DocState`, `RefCount`,
// "DDD<n>" and "DataFile<n>".
//
// Safe from any thread. The running settings and the next-number hints are guarded by the
// index's mutex; the number allocation runs under it, and every new document subkey is created
// together with its first values in one registry transaction, so no other writer (thread or
// process) ever sees half an entry. A reference-count change is a read and a write in one
// transaction under the mutex.
//
// Every operation returns 0 or a cabinet result code: 902 for a folder other than 30000, 30001
// and 30002; 101 for a registry failure (open, create, write, enumerate); 901 where a document's
// subkey or one of its values is missing, as each operation states. Failed writes are traced
// with the registry texts and the operator text "registry write failed".
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "qeldf.h"
#include "qelsysthread.h"
#include "qelwkopt.h"

namespace qelreg {
class Registry;
}

namespace qelwk {

inline constexpr uint32_t kDocComplete = 0;
inline constexpr uint32_t kDocIncomplete = 1;

class Index {
 public:
  // The registry must outlive the index.
  explicit Index(qelreg::Registry& reg);
  Index(const Index&) = delete;
  Index& operator=(const Index&) = delete;

  qelreg::Registry& registry() { return reg_; }

  // Loads the running settings (loadOptions) and sets the three next-number hints to 1.
  // Without the install `Path` the result is 101, the settings stay unloaded and the
  // operations that need a folder's directory fail.
  int load();

  // Runs f(QelwkOptions&) on the running settings under the mutex and returns its result.
  template <class F>
  decltype(auto) withOptions(F&& f) {
    qelsys::MutexLock lock(mutex_);
    return f(options_);
  }

  // Forgets the running settings (qelDfTermFIO): until the next load() the operations that
  // need a folder's directory answer 101.
  void unload();

  // A copy of the running settings.
  QelwkOptions options();

  // The folder's data directory: 902 for an unknown folder, 101 while the settings are not
  // loaded.
  int directory(int folder, std::string* dir);

  // Creates a new incomplete document: the first free number from the folder's hint on (after
  // INT32_MAX the search goes on from 1, up to the number before the hint),
  // created with `DocDesc` (number, owner, comment, size 0, no blocks, the current time),
  // `DocState` 1 and, in 30001, `RefCount` 0, all in one transaction. A number whose subkey
  // exists, or that another writer creates first, is passed over. *doc receives the number
  // (1..INT32_MAX). 902 unknown folder; 101 when a registry write fails (nothing is left) or
  // no number of the whole range is free. Owner and comment lengths are clamped to 0..1024.
  int saveNewDoc(const char* owner, int ownerLen, const char* comment, int commentLen,
                 int folder, int* doc);

  // Deletes the document's subkey with all its values; 0 also when it did not exist, 101 when
  // the registry refuses the deletion.
  int deleteDocInfo(int doc, int folder);

  // The "DDD<block>" and "DataFile<block>" values and `DocDesc` of an existing document
  // (101 when its subkey cannot be opened or the value cannot be written).
  int addDDD(int doc, int block, const qelwdDBD& dbd, int folder);
  int addData(int doc, int block, const std::string& path, int folder);
  int setDocDesc(int doc, const QelDfDocDescription& desc, int folder);

  // Reads `DocDesc` (desc may be null: then only the document's existence is tested). 901 when
  // the subkey does not exist, 101 when the value is missing or is not a description.
  int getDocDesc(int doc, QelDfDocDescription* desc, int folder);

  // The descriptor of the block, or of the nearest lower block that has one. 901 when the
  // subkey does not exist or no block up to this one has a descriptor (out is then untouched).
  int getDDD(int doc, int block, qelwdDBD* out, int folder);

  // The "DataFile<block>" path. 901 when the subkey does not exist, 101 when the value is
  // missing or unreadable.
  int getDataFile(int doc, int block, std::string* path, int folder);

  // Number of document subkeys of the folder, complete or not.
  int getDocNum(int* count, int folder);

  // Descriptions of the complete documents among the first *count subkeys, in the registry's
  // enumeration order; *count out is the number of descriptions in *out. A subkey that cannot
  // be opened or whose `DocState` is 1 is skipped (a missing `DocState` counts as complete);
  // so is a complete document whose `DocDesc` cannot be read (traced with its key; its number
  // goes to *unreadable when given), so one damaged entry never hides the others. numbers, when
  // given, receives each listed document's number (its subkey name), in the same order: a
  // moved document's description keeps the number it had in its old folder.
  int getDocList(int* count, std::vector<QelDfDocDescription>* out, int folder,
                 std::vector<int>* numbers = nullptr, std::vector<int>* unreadable = nullptr);

  // The numbers of the folder's entries whose `DocState` is 1 (a store, move or record that
  // never finished: after a restart no session can complete them) into *incomplete, and every
  // data file path the folder's other entries name into *named. 902, or 101 when the folder
  // cannot be enumerated.
  int scanEntries(int folder, std::vector<int>* incomplete, std::set<std::string>* named);

  // Removes an entry whose `DocState` is 1, in one transaction: *files receives every data
  // file path it names, whatever its block count says. 0 also when the entry is already
  // gone; 905 when it is complete (nothing changes); 101 registry.
  int removeIncomplete(int doc, int folder, std::vector<std::string>* files);

  // `DocState`: set 101 when the subkey cannot be opened or written; get 101 when the subkey
  // cannot be opened, 901 when the value cannot be read.
  int setDocState(int doc, uint32_t state, int folder);
  int getDocState(int doc, uint32_t* state, int folder);

  // Completes a document: writes its description, then `DocState` 0, in one transaction;
  // either both are written or neither (101).
  int completeDoc(int doc, const QelDfDocDescription& desc, int folder);

  // `RefCount` of a document of 30001 (902 for any other folder): 101 when the subkey cannot
  // be opened (or the new count written), 901 when the value is missing. The decrement stops
  // at 0.
  int incDocRefCount(int doc, int folder);
  int decDocRefCount(int doc, int folder);
  int getDocRefCount(int doc, int folder, uint32_t* count);

  // Whether the document of 30001 still waits for its first record: a move into 30001 marks
  // the entry (`Unrecorded` 1) in its own transaction, and the first reference a record counts
  // on it removes the mark in the count's transaction. A process that ends between the move
  // and the record leaves the mark for the start-up recovery. False for an entry without it
  // (also one parked before the mark existed).
  bool awaitsRecord(int doc);

  // ---- Whole-document changes, each one registry transaction -------------------------------
  // Each either changes everything it states or nothing. They hold the mutex, so they are
  // ordered with the number allocation and the count changes of this process.

  // Removes a document's entry ahead of its data: reads every "DataFile<n>" path it holds (a
  // document still being stored holds some while its `DocBlockNum` is 0) into *files and
  // deletes the subkey; the caller then removes the files, so a listed document never lacks its
  // data. With keepReferenced a document of 30001 whose
  // `RefCount` is not 0 is kept (*kept true, nothing changes). 902 unknown folder, 901 no such
  // document, 101 when its description, count or values cannot be read or the deletion fails.
  int removeDoc(int doc, int folder, bool keepReferenced, std::vector<std::string>* files,
                bool* kept);

  // Removes a record of 30002 and takes back the reference its comment holds on a document of
  // 30001. A comment that names no document, or names one that is gone or has no count, is
  // traced and the record is removed all the same, so every record can be deleted. *files
  // receives the record's data file paths (normally none). 901 no such record, 101 registry.
  int removeRecord(int doc, std::vector<std::string>* files);

  // Replaces the owner and comment of a document (bytes, lengths clamped to 0..1024). In 30002
  // the reference of the old comment is taken back and that of the new one counted; when the
  // new comment names a document that cannot be counted, nothing changes and the count's code
  // is returned (101 or 901). 902, 901 (no such document), 101.
  int changeDocDesc(int doc, int folder, const char* owner, int ownerLen, const char* comment,
                    int commentLen);

  // Moves a document into another folder: a new number there (found as by saveNewDoc), its "DataFile<n>" and descriptor values copied for blocks 1 to
  // `DocBlockNum` (a block without its own descriptor gets the nearest lower one), its
  // description copied unchanged (its `DocID` keeps the source's number), `DocState` 0 (and
  // `RefCount` 0 in 30001), and the source entry deleted. The data files stay where they are.
  // On any failure the source stays whole and no destination entry exists. 902 unknown
  // folder, 901 no such document, 906 a document without blocks (still being stored, or a
  // record), 905 a document of 30001 that records still name, 101 registry.
  int moveDoc(int srcFolder, int doc, int dstFolder, int* newDoc);

 private:
  // removeDoc's registry part: the deletion committed without waiting for the disk (removeDoc
  // then syncs the log).
  int removeDocEntry(int doc, int folder, bool keepReferenced, std::vector<std::string>* files,
                     bool* kept);
  // The number search of a folder: it starts at the hint (1 when the hint is out of
  // 1..INT32_MAX) and goes round within 1..INT32_MAX.
  static uint32_t firstNumber(uint32_t hint);
  static uint32_t numberAfter(uint32_t n);
  int changeRefCount(int doc, int folder, int delta);
  // changeRefCount with the mutex held; joins the caller's transaction when there is one.
  int changeRefCountLocked(int doc, int delta, const char* sig) QEL_REQUIRES(mutex_);
  // The document's data file paths for blocks 1..blocks, in block order, taken from the
  // "DataFile<n>" values the entry holds (missing ones are passed over); false when its values
  // cannot be enumerated.
  bool dataFilesOf(const std::string& key, int blocks, std::vector<std::string>* files);
  // The folder index, or -1 after tracing "folder not found".
  static int checkedIndex(int folder, const char* signature);

  qelreg::Registry& reg_;
  qelsys::Mutex mutex_;
  QelwkOptions options_ QEL_GUARDED_BY(mutex_);  // with its nextHint
};

}  // namespace qelwk
