// qelwqdlm.cpp - the models of the file cabinet's configuration dialogs.
#include "qelwqdlm.h"

#include <memory>

#include "qeldfutil.h"
#include "qelwqbox.h"
#include "qelwqchk.h"
#include "qelwqtxt.h"

namespace qelwq {

namespace {

// An unsigned decimal number, blanks around it allowed; false for anything else (or one above
// what 64 bits hold).
bool parseUnsigned(const std::string& text, uint64_t* out) {
  // Only spaces are trimmed: for "  42 " b is 2 and e is 3. A text of nothing but spaces finds no
  // start and is refused.
  size_t b = text.find_first_not_of(' '), e = text.find_last_not_of(' ');
  if (b == std::string::npos) return false;
  uint64_t n = 0;
  for (size_t i = b; i <= e; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    // Past this test n is at most 1844674407370955160, so the next step reaches at most
    // 18446744073709551609 and cannot wrap.
    if (n > (UINT64_MAX - 9) / 10) return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  *out = n;
  return true;
}

// Stores s as the owner or the comment of the description, cut to the field's size first.
// FolderRegistration::accept() cuts the name in the same way before comparing it, so the text
// compared is the text stored.
void setText(QelDfFolderDescription& d, bool owner, const std::string& s) {
  const std::string cut = cutUtf8(s, QELDF_TEXT_SIZE);
  if (owner) {
    qeldf::setOwner(d, cut.data(), static_cast<int>(cut.size()));
  } else {
    qeldf::setComment(d, cut.data(), static_cast<int>(cut.size()));
  }
}

}  // namespace

// ---- Dialog 500 ---------------------------------------------------------------------------

DetailFields FolderDetail::fields() const {
  const QelwqFolderInfo& r = *record_;
  DetailFields f;
  f.library = r.DLLName;
  // Turns the stored code into its row, 1013 into 2. A code that is not in the table leaves the
  // default row of DetailFields.
  for (size_t i = 0; i < std::size(kQelwqLibraryFormats); ++i) {
    if (kQelwqLibraryFormats[i] == r.DLLFormat) f.libraryFormat = static_cast<int>(i);
  }
  f.libraryParam = r.DLLParam;
  f.application = r.EXEName;
  f.applicationParam = r.EXEParam;
  f.workDirectory = r.EXEWorkDir;
  f.wait = r.EXEWait != 0;
  f.checkExitCode = r.EXECheckRC != 0;
  f.timeout = std::to_string(r.EXETimeout);
  f.notify = r.ReceiptNotification != 0;
  f.notificationList = r.NotificationList;
  return f;
}

DetailGroups FolderDetail::groups(const DetailFields& f) {
  return DetailGroups{!f.library.empty(), !f.application.empty(), f.notify};
}

// Builds the result in a copy and moves it into the record only after the last check, so a refused
// input changes nothing. Checks run in the order of the fields, and the first failure is returned.
int FolderDetail::accept(const DetailFields& f) {
  QelwqFolderInfo r = *record_;
  r.DLLName = f.library;
  // Without a library only the name is cleared; format, extension and parameter keep their stored
  // values. The application part below does the same.
  if (!f.library.empty()) {
    const bool chosen = f.libraryFormat >= 0 &&
                        f.libraryFormat < static_cast<int>(std::size(kQelwqLibraryFormats));
    // Row 6 gives 1600. An index outside the table gives 0, which is no valid format, so
    // checkLibrary() refuses it.
    const uint32_t code = chosen ? kQelwqLibraryFormats[f.libraryFormat] : 0;
    if (const int rc = checkLibrary(f.library, code); rc != 0) return rc;
    r.DLLFormat = code;
    r.DLLExtension = qeldf::extensionFor(code, qeldf::ExtTable::Other);
    r.DLLParam = f.libraryParam;
  }
  r.EXEName = f.application;
  if (!f.application.empty()) {
    if (const int rc = checkApplication(f.application); rc != 0) return rc;
    r.EXEParam = f.applicationParam;
    if (!f.workDirectory.empty()) {
      if (const int rc = checkWorkDirectory(f.workDirectory); rc != 0) return rc;
      r.EXEWorkDir = f.workDirectory;
    } else {
      // An empty directory field means the application's own directory: "/opt/conv/run" gives
      // "/opt/conv".
      r.EXEWorkDir = directoryOf(f.application);
    }
    r.EXEWait = f.wait ? 1 : 0;
    r.EXECheckRC = f.checkExitCode ? 1 : 0;
    uint64_t seconds = 0;
    if (!parseUnsigned(f.timeout, &seconds)) seconds = 0;  // not a number counts as 0
    // Checked while still 64 bits wide; narrowed first, 4294967297 would become 1 and pass.
    if (const int rc = checkTimeout(seconds); rc != 0) return rc;
    r.EXETimeout = static_cast<uint32_t>(seconds);
  }
  r.ReceiptNotification = f.notify ? 1 : 0;
  r.NotificationList = f.notificationList;
  *record_ = std::move(r);
  return 0;
}

// ---- Dialog 300 ---------------------------------------------------------------------------

FolderRegistration::FolderRegistration(QelwqFolderInfo* record, const QelwqFolderList* list)
    : record_(record), list_(list), work_(*record), isNew_(record->folderNumber == 0) {}

RegistrationFields FolderRegistration::fields() const {
  const QelwqFolderInfo& r = *record_;
  RegistrationFields f;
  f.folderIdReadOnly = !isNew_;
  if (!isNew_) f.folderId = std::to_string(r.folderNumber);
  f.name = qeldf::comment(r.FolderDesc);
  f.target = r.TargetDirectory;
  // A stored value outside the list becomes -1, no selection, which accept() refuses until the
  // user chooses.
  f.dataFormat = r.DataFormat <= 2 ? static_cast<int>(r.DataFormat) : -1;
  f.nameFormat = r.DataFileName <= 3 ? static_cast<int>(r.DataFileName) : -1;
  f.userString = r.UserString;
  f.docDescFile = r.DocDescFile != 0;
  return f;
}

// Starts from the working copy, which carries what dialog 500 changed, and writes the caller's
// record only when every check has passed.
int FolderRegistration::accept(const RegistrationFields& f) {
  QelwqFolderInfo r = work_;
  uint64_t number = 0;
  if (isNew_) {
    if (!parseUnsigned(f.folderId, &number)) return QELWQ_IDS_BAD_FOLDER_ID;
  } else {
    number = record_->folderNumber;  // the number of a registered folder never changes
  }
  // Limits the number before the cast to 32 bits below, which therefore loses nothing.
  if (const int rc = checkFolderNumber(number); rc != 0) return rc;
  const auto folder = static_cast<uint32_t>(number);
  // Only a new folder is looked up, since a registered one would find itself.
  if (isNew_ && list_->find(folder) != nullptr) return QELWQ_IDS_DUPLICATE_ID;
  if (const int rc = checkTargetDirectory(f.target); rc != 0) return rc;
  r.TargetDirectory = f.target;
  setText(r.FolderDesc, true, f.target);
  // Without a name the target directory becomes the display name, and it must then be unique as
  // well.
  const std::string name = f.name.empty() ? f.target : f.name;
  // The folder's own number is passed so that an unchanged name does not clash with itself.
  if (const int rc = checkNameUnique(*list_, folder, cutUtf8(name, QELDF_TEXT_SIZE)); rc != 0) {
    return rc;
  }
  setText(r.FolderDesc, false, name);
  if (f.dataFormat < 0 || checkDataFormat(static_cast<uint64_t>(f.dataFormat)) != 0) {
    return QELWQ_IDS_NO_DATA_FORMAT;
  }
  r.DataFormat = static_cast<uint32_t>(f.dataFormat);
  if (f.nameFormat < 0 || checkNameFormat(static_cast<uint64_t>(f.nameFormat)) != 0) {
    return QELWQ_IDS_NO_NAME_FORMAT;
  }
  r.DataFileName = static_cast<uint32_t>(f.nameFormat);
  // For other name formats the text is neither checked nor stored, and the earlier user string
  // stays.
  if (r.DataFileName == 2) {
    if (const int rc = checkUserString(f.userString); rc != 0) return rc;
    r.UserString = f.userString;
  }
  r.DocDescFile = f.docDescFile ? 1 : 0;
  r.folderNumber = folder;
  // The number is held in two places, which must agree.
  r.FolderDesc.FolderID = folder;
  *record_ = std::move(r);
  return 0;
}

// ---- Dialog 400 ---------------------------------------------------------------------------

std::vector<FolderRow> FolderListModel::rows() const {
  std::vector<FolderRow> out;
  for (uint32_t n : list_->numbers()) {
    // Dereferenced without a test because the number has just come from the list itself.
    const QelwqFolderInfo& r = *list_->find(n);
    out.push_back({n, std::to_string(n), qeldf::comment(r.FolderDesc), r.TargetDirectory});
  }
  return out;
}

bool FolderListModel::add(const QelwqFolderInfo& record) {
  auto r = std::make_unique<QelwqFolderInfo>(record);
  qeldf::formatTime(qeldf::now(), r->FolderDesc.FolderCreateDateTime);
  r->FolderDesc.Reserved1 = 0;
  r->FolderDesc.Reserved2 = 0;
  r->FolderDesc.FolderDocNum = 0;
  // Read before r is moved into the list, as it is needed again after that.
  const uint32_t n = r->folderNumber;
  // Must come before addFolder(): on failure the number is dropped from the list, which would
  // otherwise remove the folder that already had it.
  if (list_->find(n) != nullptr) return false;
  if (!list_->addFolder(std::move(r))) {
    list_->dropFolder(n);  // a row whose key is missing would vanish at the next start
    return false;
  }
  return true;
}

bool FolderListModel::modify(const QelwqFolderInfo& record) {
  return list_->replaceFolder(std::make_unique<QelwqFolderInfo>(record));
}

bool FolderListModel::remove(uint32_t folder) { return list_->deleteFolder(folder); }

std::string FolderListModel::deleteQuestion(const FolderRow& row) {
  return formatText(text(QELWQ_IDS_DELETE_TEXT), {row.id, row.name});
}

}  // namespace qelwq
