// qelwjhost.cpp - the test host: the document manager's start and stop of the functional unit.
#include "qelwjhost.h"

#include <cstring>

#include "qelreg.h"
#include "qelsetup.h"
#include "qelwg.h"
#include "qelwj.h"
#include "qelwl.h"

namespace qelwjhost {
namespace {

Host* gHost = nullptr;  // the one host of the process, for the callbacks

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

Host::Host()
    : options_(std::make_unique<QelwmOptions>()),
      fioList_(std::make_unique<QelwfFioList>()),
      folderList_(std::make_unique<QelwfFolderList>()) {
  std::memset(options_.get(), 0, sizeof(QelwmOptions));
}

Host::~Host() { stop(); }

void Host::add(int level, const char* text) {
  Line line{level, text != nullptr ? text : ""};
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

void Host::fillFolderList() {
  folderList_->clear();
  for (QelwfFioInfo* e = fioList_->nextFio(0); e != nullptr; e = fioList_->nextFio(e->FioId)) {
    if (e->skipEntry != 0 || e->initFioDone == 0) continue;
    int handle = 0;
    for (int page = 0; page < 10000; ++page) {  // every walk ends; a cabinet that never does is cut
      std::vector<QelDfFolderDescription> out(20);
      int count = 20;
      if (e->entries.qelDfGetFolderDescription(&handle, &count, out.data()) != 0) break;
      for (int i = 0; i < count && i < 20; ++i) {
        const QelDfFolderDescription& d = out[static_cast<size_t>(i)];
        QelwfFolderInfo info;
        info.folderId = d.FolderID;
        info.FioId = e->FioId;
        const int ol = d.FolderOwnerLen;
        const int cl = d.FolderCommentLen;
        info.owner.assign(d.FolderOwner, static_cast<size_t>(ol < 0 ? 0 : ol > 1024 ? 1024 : ol));
        info.comment.assign(d.FolderComment,
                            static_cast<size_t>(cl < 0 ? 0 : cl > 1024 ? 1024 : cl));
        if (!folderList_->addFolder(info))
          QELWL_TRACE("qelwjhost", __LINE__, "", 1, "duplicate folder %u passed over",
                      info.folderId);
      }
      if (handle <= 0) break;
    }
  }
}

int Host::start(const Config& config, std::string* why) {
  if (running_) return 0;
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

  fudr_.assign(static_cast<size_t>(qelwgEstimateFUDRSize(o.FUName, o.PhysicalLocation,
                                                        o.ContactPerson, o.DataTransferTimeOut)),
               0);
  int fudrLength = 0;
  qelwgEncodeFUDR(o.FUName, o.PhysicalLocation, o.ContactPerson, o.DataTransferTimeOut,
                  static_cast<int>(fudr_.size()), fudr_.data(), &fudrLength);
  o.fudrBuffer = fudr_.data();
  o.fudrLength = static_cast<uint32_t>(fudrLength);

  gHost = this;
  qelwlSetSink(sink, nullptr);
  int rc = qelwjInit(&o);
  jInit_ = true;
  if (rc != 0) {
    if (why) *why = "qelwjInit failed";
    stop();
    return rc;
  }
  fillFolderList();
  rc = qelwuInitFU(config.proc != nullptr ? config.proc : qelwjSessionProc, o.fudrBuffer,
                   &endpoints_, layerCallback);
  if (rc != 0) {
    if (why) *why = "qelwuInitFU failed";
    stop();
    return rc;
  }
  uInit_ = true;
  rc = qelwiPutMSGtoSessionControl(0, QELWI_MSG_INIT, nullptr, 0, 0);
  if (rc == 0) rc = qelwsStartFU(o.fudrBuffer, static_cast<uint16_t>(o.fudrLength),
                                 &o.PreferedFUHandle);
  if (rc != 0) {
    if (why) *why = "the functional unit could not be started";
    stop();
    return rc;
  }
  char address[16];
  qelwucLocalEndpoint(address, &port_);
  o.running = 1;
  running_ = true;
  return 0;
}

void Host::stop() {
  if (uInit_) {
    qelwsStopFU();
    qelwuTermFU();
    uInit_ = false;
  }
  if (jInit_) {
    qelwjTerm();
    jInit_ = false;
  }
  if (gHost == this) {
    qelwlSetSink(nullptr, nullptr);
    gHost = nullptr;
  }
  options_->running = 0;
  running_ = false;
}

}  // namespace qelwjhost
