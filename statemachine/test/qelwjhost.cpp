// qelwjhost.cpp - the test host: the set-up and the options, then the document manager's own
// start and shutdown of the functional unit.
#include "qelwjhost.h"

#include <cstring>

#include "qelreg.h"
#include "qelsetup.h"
#include "qelwj.h"
#include "qelwl.h"

namespace qelwjhost {
namespace {

// Runs the functional unit inside a test process that has no window. start() optionally runs the
// set-up, fills the options record, installs the sink and the layer callback, and drives a
// QelwmFuController; stop() takes these down again, the controller first. Text from the sink, the
// layer callback and the View meets in Host::add, which stores it under mu_. The two free
// callbacks find their host through gHost, so start() sets it before installing them, and a line
// that arrives while it is null is dropped.
Host* gHost = nullptr;  // the one host of the process, for the callbacks

// strncpy leaves out the terminator when src fills the field, so the last byte is set by hand and
// longer text is cut to size - 1 characters. size must be at least 1, because size - 1 would wrap
// at 0.
void copyText(char* dst, size_t size, const char* src) {
  std::strncpy(dst, src, size - 1);
  dst[size - 1] = '\0';
}

void sink(int level, const char* text, void*) {
  if (gHost != nullptr) gHost->add(level, text);
}

void layerCallback(const char* text) {
  if (gHost != nullptr) gHost->add(-1, text);
}

}  // namespace

// The host has no window: lines are kept, duplicate folders are passed over (traced).
class Host::View : public QelwmFuView {
 public:
  explicit View(Host* host) : host_(host) {}
  void putMsg(const std::string& text) override { host_->add(-2, text.c_str()); }
  std::string text(int id) override {
    switch (id) {
      case QELWM_TXT_STARTED: return "Process started";
      case QELWM_TXT_START_FAILED: return "Process start failed";
      case QELWM_TXT_STOPPED: return "Process stopped";
      default: return "The start was cancelled";
    }
  }
  bool confirmDuplicates(const std::vector<std::string>& lines) override {
    for (const std::string& l : lines)
      QELWL_TRACE("qelwjhost", __LINE__, "", 1, "duplicate folder passed over: %s", l.c_str());
    return true;
  }

 private:
  Host* host_;
};

Host::Host()
    : options_(std::make_unique<QelwmOptions>()),
      fioList_(std::make_unique<QelwfFioList>()),
      folderList_(std::make_unique<QelwfFolderList>()),
      view_(std::make_unique<View>(this)) {
  std::memset(options_.get(), 0, sizeof(QelwmOptions));
}

Host::~Host() { stop(); }

void Host::add(int level, const char* text) {
  Line line{level, text != nullptr ? text : ""};
  // The echo runs before the lock is taken, so an echo that calls lines() does not meet a lock
  // held here. With several threads the echoed order can differ from the stored one.
  if (echo_ != nullptr) echo_(line);
  qelsys::MutexLock lock(mu_);
  lines_.push_back(std::move(line));
}

std::vector<Line> Host::lines() const {
  qelsys::MutexLock lock(mu_);
  return lines_;
}

void Host::clearLines() {
  qelsys::MutexLock lock(mu_);
  lines_.clear();
}

int Host::start(const Config& config, std::string* why) {
  // A start while running reports success and ignores the new config.
  if (running()) return 0;
  std::string reason;
  if (!config.dataPath.empty()) {
    qelsetup::Options so{config.dataPath, config.cabinetDirectory, ""};
    qelsetup::Report report;
    const int rc = qelsetup::run(qelreg::Registry::machine(), so, &report, &reason);
    if (rc != 0) {
      if (why) *why = "set-up: " + reason;
      return rc;
    }
  }
  fioList_->initList();

  QelwmOptions& o = *options_;
  copyText(o.FUName, sizeof o.FUName, "Varnok");
  copyText(o.PhysicalLocation, sizeof o.PhysicalLocation, "Physical Location");
  copyText(o.ContactPerson, sizeof o.ContactPerson, "Contact Person");
  copyText(o.UserID, sizeof o.UserID, "userid");
  o.PreferedFUHandle = 1;
  o.TraceLevel = 3;
  o.DataTransferTimeOut = config.dataTransferTimeOut;
  o.IdleTimeMax = config.idleTimeMax;
  o.fioList = fioList_.get();
  o.folderList = folderList_.get();
  o.registryUsable = 1;
  o.endpointList = &endpoints_;

  gHost = this;
  qelwlSetSink(sink, nullptr);
  sink_ = true;
  QelwmFuCalls calls = QelwmFuCalls::real();
  calls.proc = config.proc != nullptr ? config.proc : qelwjSessionProc;
  calls.callback = layerCallback;
  controller_ = std::make_unique<QelwmFuController>(options_.get(), view_.get(), std::move(calls));
  controller_->built();
  // Here 0 means failure, the opposite of this method's own result.
  if (controller_->start() == 0) {
    if (why) *why = std::string(controller_->failedStep()) + " failed";
    // The result is read before stop() destroys the controller; a failed step whose result is 0 is
    // returned as 1, so it cannot pass for success.
    const int rc = controller_->failedResult();
    stop();
    return rc != 0 ? rc : 1;
  }
  char address[16];
  qelwucLocalEndpoint(address, &port_);
  return 0;
}

void Host::stop() {
  if (controller_ != nullptr) {
    // The sink is still installed during the shutdown, so lines logged by it are kept.
    controller_->shutdown();
    controller_.reset();
  }
  if (sink_) {
    qelwlSetSink(nullptr, nullptr);
    sink_ = false;
  }
  if (gHost == this) gHost = nullptr;
  options_->running = 0;
}

}  // namespace qelwjhost
