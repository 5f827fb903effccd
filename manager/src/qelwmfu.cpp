// qelwmfu.cpp - start, pause and shutdown of the functional unit, and the menu states.
#include "qelwmfu.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "qeldf.h"
#include "qelwg.h"
#include "qelwj.h"
#include "qelwl.h"
#include "qelwmlog.h"

namespace {

// Drives the unit through start, pause and shutdown on one thread, with each outside call going
// through a replaceable function. start() builds the description record, initialises the cabinets,
// collects their folders, then initialises and publishes the unit. Stopping runs the other way:
// stop publishing, end the unit, end the cabinets, free the record. options_->running and pausing_
// hold the state between calls, and the running flag stays 1 during a pause until the session
// count reaches 0. At each stage the menu table decides which items the view may offer.
constexpr const char* kSrc = "qelwmfu";

struct Row {
  QelwmMoment moment;
  std::vector<int> disable;
  std::vector<int> enable;
};

// The menu table: what each moment disables and enables. Built is handled by apply() itself
// (its row depends on registryUsable).
const std::vector<Row>& table() {
  // StartFails gives back exactly the three items that StartBegins took. Cabinets (524) is not
  // enabled by StartSucceeds, so it stays off until a pause completes or a shutdown. Pause leaves
  // Shutdown (504) on, so the user need not wait for open sessions to end.
  static const std::vector<Row> rows = {
      {QelwmMoment::StartBegins, {QELWM_ID_RUN, QELWM_ID_OPTION_MENU, QELWM_ID_CABINETS}, {}},
      {QelwmMoment::StartSucceeds,
       {QELWM_ID_START, QELWM_ID_OPTION, QELWM_ID_SAVE_SETTINGS, QELWM_ID_LOAD_SETTINGS},
       {QELWM_ID_RUN, QELWM_ID_OPTION_MENU, QELWM_ID_PAUSE, QELWM_ID_SHUTDOWN}},
      {QelwmMoment::StartFails, {}, {QELWM_ID_RUN, QELWM_ID_OPTION_MENU, QELWM_ID_CABINETS}},
      {QelwmMoment::Pause, {QELWM_ID_PAUSE}, {}},
      {QelwmMoment::PauseCompletes, {QELWM_ID_SHUTDOWN},
       {QELWM_ID_START, QELWM_ID_OPTION, QELWM_ID_CABINETS, QELWM_ID_SAVE_SETTINGS,
        QELWM_ID_LOAD_SETTINGS}},
      {QelwmMoment::Shutdown, {QELWM_ID_PAUSE, QELWM_ID_SHUTDOWN},
       {QELWM_ID_START, QELWM_ID_OPTION, QELWM_ID_CABINETS, QELWM_ID_SAVE_SETTINGS,
        QELWM_ID_LOAD_SETTINGS}},
  };
  return rows;
}

int realMakeFUDR(const QelwmOptions& o, std::vector<uint8_t>* out) {
  // The estimate sizes the buffer, and the encoder then reports the length it really used, to
  // which the record is cut.
  const int size =
      qelwgEstimateFUDRSize(o.FUName, o.PhysicalLocation, o.ContactPerson, o.DataTransferTimeOut);
  if (size <= 0) return 1;
  out->assign(static_cast<size_t>(size), 0);
  int length = 0;
  const int rc = qelwgEncodeFUDR(o.FUName, o.PhysicalLocation, o.ContactPerson,
                                 o.DataTransferTimeOut, size, out->data(), &length);
  // The length must fit 16 bits because startFU takes it as uint16_t. When the encoder reports
  // success with an unusable length, 1 is returned so that the caller still sees a failure.
  if (rc != 0 || length <= 0 || length > size || length > 0xFFFF) return rc != 0 ? rc : 1;
  out->resize(static_cast<size_t>(length));
  return 0;
}

}  // namespace

// ---- Menu states ------------------------------------------------------------------------------

const std::vector<int>& QelwmMenuState::items() {
  static const std::vector<int> ids = {QELWM_ID_RUN,        QELWM_ID_START,
                                       QELWM_ID_PAUSE,      QELWM_ID_SHUTDOWN,
                                       QELWM_ID_OPTION_MENU, QELWM_ID_OPTION,
                                       QELWM_ID_CABINETS,   QELWM_ID_SAVE_SETTINGS,
                                       QELWM_ID_LOAD_SETTINGS};
  return ids;
}

QelwmMenuState::QelwmMenuState() {
  for (int id : items()) state_.emplace_back(id, true);
}

// An id that is not among items() is ignored.
void QelwmMenuState::setEnabled(int id, bool on) {
  for (auto& s : state_)
    if (s.first == id) s.second = on;
}

bool QelwmMenuState::enabled(int id) const {
  for (const auto& s : state_)
    if (s.first == id) return s.second;
  return true;  // items the life cycle does not manage are always enabled
}

void QelwmMenuState::apply(QelwmMoment moment, bool registryUsable) {
  // Built sets every item afresh, whatever its earlier state, and is the one moment that looks at
  // registryUsable.
  if (moment == QelwmMoment::Built) {
    for (auto& s : state_) s.second = true;
    setEnabled(QELWM_ID_PAUSE, false);
    setEnabled(QELWM_ID_SHUTDOWN, false);
    if (!registryUsable) setEnabled(QELWM_ID_START, false);
    return;
  }
  for (const Row& r : table()) {
    if (r.moment != moment) continue;
    // Disabling comes first, so an id listed on both sides of a row would end up enabled.
    for (int id : r.disable) setEnabled(id, false);
    for (int id : r.enable) setEnabled(id, true);
  }
}

// ---- Calls ------------------------------------------------------------------------------------

QelwmFuCalls QelwmFuCalls::real() {
  // proc and callback stay null here; the controller's constructor fills them in.
  QelwmFuCalls c;
  c.makeFUDR = realMakeFUDR;
  c.jInit = [](QelwmOptions* o) { return qelwjInit(o); };
  c.jTerm = [] { qelwjTerm(); };
  c.uInit = [](QelwSessionProc p, const uint8_t* f, const QelwEndpointList* e,
               QelwMessageCallback cb) { return qelwuInitFU(p, f, e, cb); };
  c.post = [] { return qelwiPutMSGtoSessionControl(0, QELWI_MSG_INIT, nullptr, 0, 0); };
  c.startFU = [](const uint8_t* f, uint16_t n, uint32_t* h) { return qelwsStartFU(f, n, h); };
  c.stopFU = [] { qelwsStopFU(); };
  c.uTerm = [] { qelwuTermFU(); };
  c.sessionCount = [] { return qelwiGetSessionCount(); };
  return c;
}

// ---- Folder list ------------------------------------------------------------------------------

void qelwmCollectFolders(QelwfFioList& fioList, QelwfFolderList& folderList,
                         std::vector<std::string>* duplicates) {
  folderList.clear();
  for (QelwfFioInfo* e = fioList.nextFio(0); e != nullptr; e = fioList.nextFio(e->FioId)) {
    // Only cabinets that finished their initialisation are asked, so this must run after
    // qelwjInit.
    if (e->skipEntry != 0 || e->initFioDone.load() == 0) continue;
    if (e->entries.qelDfGetFolderDescription == nullptr) continue;
    int position = 0;
    // A cabinet whose walk never ends is cut off rather than hanging the start.
    for (int page = 0; page < 1000000; ++page) {
      // One description is asked for per call. The cabinet moves position on itself, and a
      // position of 0 or less ends its walk.
      int count = 1;
      QelDfFolderDescription d;
      // Fields the cabinet does not fill then read as zero, which gives empty texts.
      std::memset(&d, 0, sizeof d);
      e->entries.qelDfGetFolderDescription(&position, &count, &d);
      // Looked at before position, because the last folder may arrive together with the end of the
      // walk: count 1 and position 0 still add a folder.
      if (count > 0) {
        // The lengths come from the cabinet and size the copies below. A length of -3 becomes 0,
        // and one above QELDF_TEXT_SIZE becomes QELDF_TEXT_SIZE.
        const int ol = std::clamp<int32_t>(d.FolderOwnerLen, 0, QELDF_TEXT_SIZE);
        const int cl = std::clamp<int32_t>(d.FolderCommentLen, 0, QELDF_TEXT_SIZE);
        QelwfFolderInfo info;
        info.folderId = d.FolderID;
        info.FioId = e->FioId;
        info.owner.assign(d.FolderOwner, static_cast<size_t>(ol));
        info.comment.assign(d.FolderComment, static_cast<size_t>(cl));
        // addFolder refuses a number that is already in the list, which is how the earlier cabinet
        // keeps it. A refused folder 7 with the comment Bills is reported as "FolderID = 7
        // [Bills]".
        if (!folderList.addFolder(info) && duplicates != nullptr)
          duplicates->push_back("FolderID = " + std::to_string(info.folderId) + "  [" +
                                info.comment + "]");
      }
      if (position <= 0) break;
      if (page == 999999)
        QELWL_TRACE(kSrc, __LINE__, "qelwmBuildFolderList()", QELWL_LEVEL_FAILURE,
                    "the folder walk of cabinet %u did not end; cut off", e->FioId);
    }
  }
}

// ---- The life cycle ---------------------------------------------------------------------------

QelwmFuController::QelwmFuController(QelwmOptions* options, QelwmFuView* view, QelwmFuCalls calls)
    : options_(options), view_(view), calls_(std::move(calls)) {
  QelwmFuCalls real = QelwmFuCalls::real();
  // Each call is filled in separately, so a test may replace one and keep the rest.
  if (!calls_.makeFUDR) calls_.makeFUDR = real.makeFUDR;
  if (!calls_.jInit) calls_.jInit = real.jInit;
  if (!calls_.jTerm) calls_.jTerm = real.jTerm;
  if (!calls_.uInit) calls_.uInit = real.uInit;
  if (!calls_.post) calls_.post = real.post;
  if (!calls_.startFU) calls_.startFU = real.startFU;
  if (!calls_.stopFU) calls_.stopFU = real.stopFU;
  if (!calls_.uTerm) calls_.uTerm = real.uTerm;
  if (!calls_.sessionCount) calls_.sessionCount = real.sessionCount;
  if (calls_.proc == nullptr) calls_.proc = qelwjSessionProc;
  if (calls_.callback == nullptr) calls_.callback = qelwmFUMessage;
}

QelwmFuController::~QelwmFuController() {
  // shutdown() calls the view, so the view must outlive the controller just as the options must.
  if (running()) shutdown();
}

void QelwmFuController::built() {
  menus_.apply(QelwmMoment::Built, options_->registryUsable != 0);
  view_->menusChanged(menus_);
}

// options_->fudrBuffer points into fudr_ and is also handed to qelwuInitFU, so the stop paths call
// this only after uTerm and jTerm.
void QelwmFuController::freeFUDR() {
  fudr_.clear();
  fudr_.shrink_to_fit();
  options_->fudrBuffer = nullptr;
  options_->fudrLength = 0;
}

// A textId of 0 logs nothing, for a caller that has already logged its own text. The step's
// pointer is kept and not copied, so it must be a string literal. A later successful start does
// not clear these values.
void QelwmFuController::fail(const char* step, int rc, int textId) {
  failedStep_ = step;
  failedResult_ = rc;
  if (textId != 0) view_->putMsg(view_->text(textId));
  menus_.apply(QelwmMoment::StartFails, options_->registryUsable != 0);
  view_->menusChanged(menus_);
}

// Each failing step undoes what the earlier ones did, newest first, then reports through fail()
// and returns 0. A call during a pause returns 1 and starts nothing, because the unit still counts
// as running.
int QelwmFuController::start() {
  static const char* sig = "qelwmStartFU()";
  if (running()) return 1;
  menus_.apply(QelwmMoment::StartBegins, options_->registryUsable != 0);
  view_->menusChanged(menus_);

  int rc = calls_.makeFUDR(*options_, &fudr_);
  if (rc != 0 || fudr_.empty()) {
    QELWL_TRACE(kSrc, __LINE__, sig, QELWL_LEVEL_FAILURE, "qelwmMakeFUDR failed rc = %d", rc);
    freeFUDR();
    fail("FUDR", rc != 0 ? rc : 1, QELWM_TXT_START_FAILED);
    return 0;
  }
  // From here until freeFUDR() the vector must not be resized, or this pointer would go stale.
  options_->fudrBuffer = fudr_.data();
  options_->fudrLength = static_cast<uint32_t>(fudr_.size());

  rc = calls_.jInit(options_);
  if (rc != 0) {
    QELWL_TRACE(kSrc, __LINE__, sig, QELWL_LEVEL_FAILURE, "qelwjInit failed rc = %d", rc);
    // qelwjTerm is called even though qelwjInit failed, whereas a failed qelwuInitFU further down
    // is not followed by qelwuTermFU.
    calls_.jTerm();
    freeFUDR();
    // These two results get the general text alone; for the others a cabinet is asked for its own
    // text first.
    if (rc == 101 || rc == 105) {
      fail("qelwjInit", rc, QELWM_TXT_START_FAILED);
    } else {
      startErrorMsg(rc);
      // The system cabinet's failure (-1) also says that the start failed, as every other
      // failing step does; a repository cabinet's text alone would leave that unsaid.
      fail("qelwjInit", rc, rc == -1 ? QELWM_TXT_START_FAILED : 0);
    }
    return 0;
  }

  std::vector<std::string> duplicates;
  view_->showCabinets(true);
  qelwmCollectFolders(*options_->fioList, *options_->folderList, &duplicates);
  bool goOn = true;
  if (!duplicates.empty() && !view_->confirmDuplicates(duplicates)) {
    // Emptied before showFolders(), so that after a cancel the view shows no folders of a unit
    // that did not start.
    options_->folderList->clear();
    goOn = false;
  }
  view_->showFolders();
  if (!goOn) {
    QELWL_TRACE(kSrc, __LINE__, sig, QELWL_LEVEL_FAILURE, "folder list cancelled");
    calls_.jTerm();
    freeFUDR();
    fail("folder list", 1, QELWM_TXT_START_CANCELLED);
    return 0;
  }

  rc = calls_.uInit(calls_.proc, options_->fudrBuffer, options_->endpointList, calls_.callback);
  if (rc != 0) {
    QELWL_TRACE(kSrc, __LINE__, sig, QELWL_LEVEL_FAILURE, "qelwuInitFU failed rc = %d", rc);
    calls_.jTerm();
    freeFUDR();
    fail("qelwuInitFU", rc, QELWM_TXT_START_FAILED);
    return 0;
  }
  uInit_ = true;
  rc = calls_.post();
  // Names the call that rc belongs to. If the post fails, startFU is skipped and this name stays
  // for the trace and for failedStep().
  const char* step = "qelwiPutMSGtoSessionControl";
  if (rc == 0) {
    uint32_t handle = options_->PreferedFUHandle;  // what the call writes back is not kept
    // The cast loses nothing for records from realMakeFUDR, which refuses lengths above 0xFFFF; a
    // replacement must keep the same limit.
    rc = calls_.startFU(options_->fudrBuffer, static_cast<uint16_t>(options_->fudrLength),
                        &handle);
    step = "qelwsStartFU";
  }
  if (rc != 0) {
    QELWL_TRACE(kSrc, __LINE__, sig, QELWL_LEVEL_FAILURE, "%s failed rc = %d", step, rc);
    calls_.uTerm();
    uInit_ = false;
    calls_.jTerm();
    freeFUDR();
    fail(step, rc, QELWM_TXT_START_FAILED);
    return 0;
  }
  menus_.apply(QelwmMoment::StartSucceeds, true);
  view_->menusChanged(menus_);
  view_->putMsg(view_->text(QELWM_TXT_STARTED));
  // Set only after every step has succeeded, so a failed start leaves the destructor nothing to
  // shut down.
  options_->running = 1;
  return 1;
}

// Asks the cabinets with module ID 4 in list order and logs the first text one of them gives. If
// none does, nothing is logged. The returned pointer is only tested for null; the text itself is
// read from buf.
void QelwmFuController::startErrorMsg(int rc) {
  for (QelwfFioInfo* e = options_->fioList->nextFio(0); e != nullptr;
       e = options_->fioList->nextFio(e->FioId)) {
    if (e->entries.qelDfGetModuleID == nullptr || e->entries.qelDfGetErrorMsg == nullptr) continue;
    if (e->entries.qelDfGetModuleID() != 4) continue;
    char buf[256] = {};
    if (e->entries.qelDfGetErrorMsg(rc, buf, sizeof buf) != nullptr) {
      buf[sizeof buf - 1] = '\0';
      view_->putMsg(buf);
      return;
    }
  }
}

int QelwmFuController::pause() {
  if (!running() || pausing_) return 1;
  menus_.apply(QelwmMoment::Pause, true);
  view_->menusChanged(menus_);
  calls_.stopFU();
  // Set before the timer starts, because checkSessions() ignores a tick while no pause is on.
  pausing_ = true;
  view_->startPauseTimer();
  return 1;
}

// Does nothing until the count is exactly 0, then finishes the stop that pause() began. The unit
// is ended before the cabinets, the reverse of their start, and the record is freed after both.
void QelwmFuController::checkSessions() {
  if (!pausing_ || calls_.sessionCount() != 0) return;
  options_->running = 0;
  calls_.uTerm();
  uInit_ = false;
  calls_.jTerm();
  view_->putMsg(view_->text(QELWM_TXT_STOPPED));
  menus_.apply(QelwmMoment::PauseCompletes, true);
  view_->menusChanged(menus_);
  view_->stopPauseTimer();
  pausing_ = false;
  freeFUDR();
  view_->showCabinets(false);
  view_->clearFolders();
}

// Does not look at the session count, unlike a pause, so it can also cut a waiting pause short.
// With no unit running it just refreshes the cabinet and folder views.
int QelwmFuController::shutdown() {
  if (running()) {
    menus_.setEnabled(QELWM_ID_PAUSE, false);
    menus_.setEnabled(QELWM_ID_SHUTDOWN, false);
    if (pausing_) {
      view_->stopPauseTimer();  // qelwsStopFU was called by the pause
      pausing_ = false;
    } else {
      calls_.stopFU();
    }
    calls_.uTerm();
    uInit_ = false;
    calls_.jTerm();
    view_->putMsg(view_->text(QELWM_TXT_STOPPED));
    menus_.apply(QelwmMoment::Shutdown, true);
    view_->menusChanged(menus_);
    freeFUDR();
  }
  options_->running = 0;
  view_->showCabinets(false);
  view_->clearFolders();
  return 1;
}
