// qelxsfake.cpp - the scripted unit of the client library's tests (see qelxsfake.h).
#include "qelxsfake.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <thread>

#include "qelreg.h"
#include "qelwd.h"
#include "qelwe.h"
#include "qelwu.h"

namespace qelxsfake {

namespace {
// start writes the port and the bind address under this key and the unit's name under the next
// one.
const char kSlmKey[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Salutation Manager";
const char kDmKey[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Document Manager";
// Entries in one message of a folder or document list: 45 documents go out as 20, 20 and 5.
constexpr int kPiece = 20;
// Data bytes in one TransferDataBlock. A message length is passed on as uint16_t, at most 65535,
// so this leaves 3535 bytes for the encoding around the data.
constexpr size_t kSegment = 62000;

// The callback gets no context pointer of its own, which is why the unit is a single instance.
int proc(QelwHInst instance, int event, uint8_t* message, uint16_t length, int) {
  return Unit::instance().onEvent(instance, event, message, length);
}

using Bytes = std::vector<uint8_t>;
// Copies a message out of the encoder's buffer, because queued messages are sent long after the
// encoder has been used again or has gone.
Bytes bytes(const uint8_t* b, int n) { return Bytes(b, b + n); }

// Cuts the text at QELDF_TEXT_SIZE and writes no terminator: the length alone says where it ends.
void fillText(char* to, int32_t* len, const std::string& s) {
  *len = (int32_t)std::min<size_t>(s.size(), QELDF_TEXT_SIZE);
  std::memcpy(to, s.data(), (size_t)*len);
}
}  // namespace

// State of one connection, made at the open event and deleted at the close event. A message counts
// as a new command only when storing and awaitAck are false and the queue is empty; handle tests
// these before it looks at commands.
struct Unit::Session {
  QelwHSession handle = 0;
  qelwdDecoderForDocFUCMD dec;
  // Number of the current command. All answers of the exchange carry it, so it is set only when a
  // command arrives and not by the messages inside an exchange.
  int seq = 0;
  std::deque<std::pair<Bytes, std::string>> queue;  // messages sent one per RequestNextData
  bool awaitAck = false;                            // the last queued message is out
  bool storing = false;
  bool nackOnData = false;
  bool busyAfterStore = false;
  int nackCode = 0;
  std::string nackText;
  int storeFolder = 0;
  Doc building;
  // The exchange as text: "<" with the tag of each message received, ">" with each one sent. It
  // moves to exchanges_ when the session closes.
  std::string log;
  int longListSent = 0;  // Fault::LongList: entries sent so far (0: no such list running)
};

// Never deleted, so an event that arrives while the process is ending still finds the object.
Unit& Unit::instance() {
  static Unit* u = new Unit;
  return *u;
}

// Binding to port 0 lets the system choose the port, and getsockname reads the choice back. The
// socket is closed again so that the caller can use the number.
uint16_t freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  return ntohs(a.sin_port);
}

// The registry values are written first, then the library is set up with the callback, and only
// then is the unit started under the given handle. The first step that fails ends the start with
// its code.
int Unit::start(uint16_t port, int hFU, const std::string& name) {
  auto& reg = qelreg::Registry::machine();
  reg.setDword(kSlmKey, "Port", port);
  reg.setString(kSlmKey, "Bind", "127.0.0.1");
  reg.setString(kDmKey, "FUName", name);
  name_ = name;
  QelwEndpoint ep{port, 0, 1};
  QelwEndpointList eps{&ep, 1};
  int rc = qelwuInitFU(proc, nullptr, &eps, nullptr);
  if (rc != 0) return rc;
  static const uint8_t fudr[] = {'F', 'U', 'D', 'R'};
  uint32_t h = (uint32_t)hFU;
  rc = qelwsStartFU(fudr, sizeof fudr, &h);
  // stop looks at this flag, so stopping twice or without a successful start does nothing.
  started_ = rc == 0;
  return rc;
}

// Only the unit is stopped and started again, under the new handle. The library stays set up, and
// the folders, the faults and the counts are kept.
int Unit::restart(int hFU) {
  qelwsStopFU();
  static const uint8_t fudr[] = {'F', 'U', 'D', 'R'};
  uint32_t h = (uint32_t)hFU;
  return qelwsStartFU(fudr, sizeof fudr, &h);
}

void Unit::stop() {
  if (started_) qelwuTermFU();
  started_ = false;
}

// Short form for a fault that needs no more than a code; the text and the delay keep their
// defaults.
void Unit::setFault(Fault f, int nackCode) {
  CommandFault every;
  every.fault = f;
  every.nackCode = nackCode;
  setFault(every);
}

void Unit::setFault(const CommandFault& every) {
  std::lock_guard<std::mutex> lk(m_);
  every_ = every;
  silenced_ = 0;
}

void Unit::setCommandFaults(std::vector<CommandFault> table) {
  std::lock_guard<std::mutex> lk(m_);
  table_ = std::move(table);
  // Occurrences are counted from this call on, so "the second delete" means the second one after
  // the table was set.
  commandCounts_.clear();
  silenced_ = 0;
}

// Counts every command with this tag since the last setCommandFaults, including those a fault
// answered. find is used so that asking does not add an entry.
int Unit::commandCount(int tag) {
  std::lock_guard<std::mutex> lk(m_);
  auto it = commandCounts_.find(tag);
  return it == commandCounts_.end() ? 0 : it->second;
}

// Reads "silent", "wrong", "close", "nack:CODE", "nack:CODE:TEXT" and "delay:MS". Only the four
// fault fields of out are written, and only on success, so the tag and the occurrence set by
// parseCommandFault stay as they were.
bool parseFault(const std::string& text, CommandFault* out) {
  CommandFault f;
  if (text == "silent") {
    f.fault = Fault::SilentCommand;
  } else if (text == "wrong") {
    f.fault = Fault::WrongAnswer;
  } else if (text == "close") {
    f.fault = Fault::CloseCommand;
  } else if (text.rfind("nack:", 0) == 0) {
    f.fault = Fault::NackCommand;
    const std::string rest = text.substr(5);
    // Only the first colon splits: "4:Nack received" gives code 4 and the text "Nack received",
    // and the text may hold further colons. Without a colon the whole rest is the code and the
    // text keeps its default.
    const size_t colon = rest.find(':');
    f.nackCode = std::atoi(rest.substr(0, colon).c_str());
    if (colon != std::string::npos) f.nackText = rest.substr(colon + 1);
  } else if (text.rfind("delay:", 0) == 0) {
    f.fault = Fault::Delay;
    // atoi gives 0 for text that is not a number, so "delay:x" is accepted as no delay.
    f.delayMs = std::atoi(text.c_str() + 6);
  } else {
    return false;
  }
  out->fault = f.fault;
  out->nackCode = f.nackCode;
  out->nackText = f.nackText;
  out->delayMs = f.delayMs;
  return true;
}

// Form TAG@OCCURRENCE=FAULT. In "11004@2=nack:4" the '@' is at 5 and the '=' at 7, which gives tag
// 11004, occurrence 2 and the fault "nack:4". Nothing is written to out unless the whole text is
// accepted.
bool parseCommandFault(const std::string& text, CommandFault* out) {
  const size_t at = text.find('@');
  const size_t eq = text.find('=');
  if (at == std::string::npos || eq == std::string::npos || eq < at) return false;
  CommandFault f;
  f.tag = std::atoi(text.substr(0, at).c_str());
  f.occurrence = std::atoi(text.substr(at + 1, eq - at - 1).c_str());
  if (!parseFault(text.substr(eq + 1), &f)) return false;
  *out = f;
  return true;
}

// Commands left without an answer since the faults were last set, by either setter.
int Unit::silenced() {
  std::lock_guard<std::mutex> lk(m_);
  return silenced_;
}

void Unit::clearDocs() {
  std::unique_lock<std::mutex> lk(m_);
  // A session still closing would add its log to the next test's exchanges, so this waits for the
  // sessions to end. After 5 seconds it goes on regardless.
  idle_.wait_for(lk, std::chrono::seconds(5), [&] { return sessions_.empty(); });
  folders_.clear();
  exchanges_.clear();
  lastStore_ = StoreSeen{};
  // Numbers start again at 1, so a test knows the number of the first document it adds.
  nextDoc_ = 1;
}

void Unit::addDoc(int folder, Doc doc) {
  std::lock_guard<std::mutex> lk(m_);
  // Id 0 asks for the next free number. A number chosen by the caller is kept and does not move
  // the counter.
  if (doc.id == 0) doc.id = nextDoc_++;
  folders_[folder].push_back(std::move(doc));
}

std::vector<Doc> Unit::docs(int folder) {
  std::lock_guard<std::mutex> lk(m_);
  // Gives a copy, which stays valid while the sessions go on. Asking for an unknown folder creates
  // it empty.
  return folders_[folder];
}

StoreSeen Unit::lastStore() {
  std::lock_guard<std::mutex> lk(m_);
  return lastStore_;
}

std::vector<std::string> Unit::exchanges() {
  std::unique_lock<std::mutex> lk(m_);
  // A log is added only when its session closes, so a test that has just had its answer must wait
  // for the close to see it.
  idle_.wait_for(lk, std::chrono::seconds(5), [&] { return sessions_.empty(); });
  return exchanges_;
}

int Unit::onEvent(int instance, int event, const uint8_t* message, uint16_t length) {
  Session* s = nullptr;
  {
    // The lock covers only the lookup. handle takes m_ itself, and a std::mutex must not be locked
    // twice by the same thread.
    std::lock_guard<std::mutex> lk(m_);
    auto it = sessions_.find(instance);
    if (it != sessions_.end()) s = it->second;
  }
  switch (event) {
    case QELWI_MSG_OPEN: {
      QelwInstance* rec = nullptr;
      // Without the instance's record there is no session handle to answer on, so no session is
      // made and later events of this instance are ignored.
      if (qelwiGetInstanceData(instance, &rec) != 0) return 0;
      auto* ns = new Session;
      ns->handle = rec->sessionHandle;
      std::lock_guard<std::mutex> lk(m_);
      sessions_[instance] = ns;
      return 0;
    }
    case QELWI_MSG_RECV:
      return s ? handle(*s, message, length) : 0;
    case QELWI_MSG_CLOSE: {
      if (!s) return 0;
      std::lock_guard<std::mutex> lk(m_);
      // The log is added under the same lock that removes the session, so a waiter that sees no
      // sessions left also sees every log.
      exchanges_.push_back(s->log);
      sessions_.erase(instance);
      delete s;
      idle_.notify_all();
      return 0;
    }
    default:
      return 0;
  }
}

namespace {

// Sends a message and notes it in the log. The text names the message by its tag and may add a
// result, a code or a size.
void send(Unit::Session& s, const uint8_t* b, int n, const std::string& what) {
  s.log += " >" + what;
  qelwsSendSLM(s.handle, b, (uint16_t)n);
}

// With a result, the ACK carries a document number or a data handle and is logged as "0:2";
// without one, as after a delete, it is logged as "0".
void sendAck(Unit::Session& s, const int* result) {
  qelweEncoderForACK e;
  uint8_t* b = nullptr;
  int n = 0;
  e.qelweEncodeACK(s.seq, result, nullptr, &b, &n);
  send(s, b, n, result ? "0:" + std::to_string(*result) : "0");
}

void sendNack(Unit::Session& s, int code, const std::string& text = "refused") {
  qelweEncoderForNACK e;
  uint8_t* b = nullptr;
  int n = 0;
  e.qelweEncodeNACK(s.seq, code, text.data(), (int)text.size(), &b, &n);
  send(s, b, n, "1:" + std::to_string(code));
}

// Asks the client for its next message during a store. Fault::WrongAnswer sends the same message
// where it does not belong.
void sendNext(Unit::Session& s) {
  qelweEncoderForRND e;
  uint8_t* b = nullptr;
  int n = 0;
  e.qelweEncodeRND(s.seq, &b, &n);
  send(s, b, n, "103");
}

// Fault::LongList: the next piece of 20 empty descriptions, made when it is asked for (the
// pieces are not logged one by one).
void sendLongListPiece(Unit::Session& s) {
  QelDfDocDescription piece[kPiece] = {};
  const int n = std::min(kPiece, kLongListEntries - s.longListSent);
  // Document numbers run on from piece to piece: 1 to 20, then 21 to 40.
  for (int i = 0; i < n; ++i) piece[i].DocID = s.longListSent + i + 1;
  const bool first = s.longListSent == 0;
  s.longListSent += n;
  const bool last = s.longListSent == kLongListEntries;
  qelweEncoderForDL e;
  uint8_t* b = nullptr;
  int len = 0;
  e.qelweEncodeDL(s.seq, piece, n, first, last, last, &b, &len);
  qelwsSendSLM(s.handle, b, (uint16_t)len);
  // Once the last piece is out the exchange ends like any other list, with the client's ACK.
  if (last) {
    s.log += " >102:" + std::to_string(kLongListEntries);
    s.awaitAck = true;
  }
}

// Queues a document's blocks: for each a DataBlockDescription, then its data in segments.
void queueDocument(Unit::Session& s, const Doc& doc) {
  qelweEncoderForDBD de;
  qelweEncoderForTDB te;
  // All messages of the document are encoded before the first is sent; sendQueued then hands out
  // one for each RequestNextData.
  for (size_t bi = 0; bi < doc.blocks.size(); ++bi) {
    qelwdDBD dbd{};
    dbd.DataFormatCode = doc.blocks[bi].format;
    uint8_t* b = nullptr;
    int len = 0;
    de.qelweEncodeDBD(s.seq, &dbd, &b, &len);
    s.queue.emplace_back(bytes(b, len), "101");
    const std::string& data = doc.blocks[bi].data;
    size_t off = 0;
    // The loop runs at least once, so an empty block still sends one segment of 0 bytes that marks
    // its end.
    do {
      size_t n = std::min(kSegment, data.size() - off);
      // A single block of 130000 bytes goes out as 62000, 62000 and 6000. Only the third segment
      // ends the block, and the document as well since no block follows; the log shows 102:62000/0
      // twice and then 102:6000/1.
      bool blockEnd = off + n == data.size();
      bool docEnd = blockEnd && bi + 1 == doc.blocks.size();
      te.qelweEncodeTDB(s.seq, data.data() + off, (int)n, off == 0, blockEnd, docEnd, &b, &len);
      s.queue.emplace_back(bytes(b, len), "102:" + std::to_string(n) + "/" + std::to_string(docEnd));
      off += n;
    } while (off < data.size());
  }
}

// Sends the next queued message; after the last one the client's ACK is due.
void sendQueued(Unit::Session& s) {
  if (s.queue.empty()) return;
  auto item = std::move(s.queue.front());
  s.queue.pop_front();
  send(s, item.first.data(), (int)item.first.size(), item.second);
  // Set as the last message leaves, so there is no gap between "messages queued" and "ACK due" in
  // which a message would be taken for a command.
  if (s.queue.empty()) s.awaitAck = true;
}

}  // namespace

// Takes one message through a fixed order: decode, messages that continue an exchange, messages
// that break one, then a new command with its fault and its normal answer. The body is cast by
// tag, so each cast must match the tag tested before it.
int Unit::handle(Session& s, const uint8_t* message, uint16_t length) {
  int tag = -1, seq = 0;
  void* body = nullptr;
  int drc = s.dec.qelwdDecodeCMD(message, length, 0, &tag, &seq, &body);
  s.log += (s.log.empty() ? "<" : " <") + std::to_string(tag);
  if (drc != 0) {
    sendNack(s, 1);
    return 0;
  }
  // Inside an exchange: the client's RequestNextData, ACK, or the blocks of a store.
  if (tag == QELWD_TAG_REQUEST_NEXT_DATA && s.longListSent > 0 &&
      s.longListSent < kLongListEntries) {
    // The command itself sent the first piece, so this branch serves the pieces after it until all
    // entries are out; from then on the ACK is awaited.
    sendLongListPiece(s);
    return 0;
  }
  if (tag == QELWD_TAG_REQUEST_NEXT_DATA && !s.queue.empty()) {
    sendQueued(s);
    return 0;
  }
  if (tag == QELWD_TAG_ACK && s.awaitAck) {
    s.awaitAck = false;
    return 0;
  }
  if (s.storing && tag == QELWD_TAG_DATA_BLOCK_DESCRIPTION) {
    // The refusal comes at a block's description, before any of its data. Clearing storing first
    // makes the next message a new command.
    if (s.nackOnData) {
      s.storing = false;
      sendNack(s, s.nackCode, s.nackText);
      return 0;
    }
    // Opens an empty block; the segments that follow are appended to it until the next description
    // or the end of the document.
    s.building.blocks.push_back(Block{static_cast<const qelwdDBD*>(body)->DataFormatCode, {}});
    sendNext(s);
    return 0;
  }
  // A segment with no description before it does not match here and is refused further down as
  // breaking the exchange.
  if (s.storing && tag == QELWD_TAG_TRANSFER_DATA_BLOCK && !s.building.blocks.empty()) {
    const auto* t = static_cast<const qelwdTransferDataBlock*>(body);
    s.building.blocks.back().data.append(t->Data, (size_t)t->DataLength);
    if (t->DocumentEnd) {
      s.storing = false;
      int id = 0;
      {
        std::lock_guard<std::mutex> lk(m_);
        // The number is given only when the document is complete, so a broken store uses none. The
        // document is in its folder before the ACK goes out, so a test that reads docs after its
        // store finds it.
        s.building.id = nextDoc_++;
        id = s.building.id;
        folders_[s.storeFolder].push_back(std::move(s.building));
        sendAck(s, &id);
      }
      // As a unit that delivers the document after its ACK: the session reads on (and sees
      // the client's close) only then.
      if (s.busyAfterStore) std::this_thread::sleep_for(std::chrono::milliseconds(kBusyAfterStoreMs));
      return 0;
    }
    sendNext(s);
    return 0;
  }
  if (tag == QELWD_TAG_NACK && (s.storing || s.awaitAck || !s.queue.empty())) {
    s.storing = s.awaitAck = false;  // the client gave up: aborted without an answer
    s.queue.clear();
    return 0;
  }
  if (s.storing || s.awaitAck || !s.queue.empty()) {  // anything else breaks the exchange
    s.storing = s.awaitAck = false;
    s.queue.clear();
    // The state is cleared before the NACK, so the session stays usable and its next message is
    // read as a command.
    sendNack(s, 7);
    return 0;
  }

  // A command.
  s.seq = seq;
  CommandFault chosen;
  {
    std::lock_guard<std::mutex> lk(m_);
    // The fault of every command is the fallback; the first table entry that matches replaces it.
    // The count is raised before the search, so the first command of a tag is occurrence 1, and an
    // entry with occurrence 0 matches each one.
    chosen = every_;
    const int count = ++commandCounts_[tag];
    for (const CommandFault& f : table_) {
      if (f.tag == tag && (f.occurrence == 0 || f.occurrence == count)) {
        chosen = f;
        break;
      }
    }
  }
  Fault fault = chosen.fault;
  const int nackCode = chosen.nackCode;
  const std::string& nackText = chosen.nackText;
  const int delayMs = chosen.delayMs;
  if (fault == Fault::Delay) {
    // Sleeps without the lock, so other sessions go on meanwhile. Afterwards the command is
    // answered as if there were no fault.
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    fault = Fault::None;
  }
  if (fault == Fault::NackCommand) {
    sendNack(s, nackCode, nackText);
    return 0;
  }
  if (fault == Fault::CloseCommand) {
    // The close event deletes the session, so s must not be used after this call.
    qelwsCloseSession(s.handle);
    return 0;
  }
  if (fault == Fault::SilentCommand) {
    std::lock_guard<std::mutex> lk(m_);
    ++silenced_;
    return 0;
  }
  if (fault == Fault::WrongAnswer) {
    sendNext(s);
    return 0;
  }
  // This fault touches only ListFolderDoc; other commands pass on to their normal answers. The
  // faults that act during a store also pass here and are picked up at StoreDoc.
  if (fault == Fault::LongList && tag == QELWD_TAG_LIST_FOLDER_DOC) {
    s.log += " >102:...";
    sendLongListPiece(s);
    return 0;
  }

  // Guards the folders while a case reads or changes them. Each case copies out what it needs and
  // unlocks before it sends.
  std::unique_lock<std::mutex> lk(m_);
  switch (tag) {
    case QELWD_TAG_LIST_FOLDER: {
      std::vector<QelDfFolderDescription> all;
      for (auto& [id, docs] : folders_) {
        QelDfFolderDescription f{};
        f.FolderID = (uint32_t)id;
        fillText(f.FolderComment, &f.FolderCommentLen, "Folder " + std::to_string(id));
        std::memcpy(f.FolderCreateDateTime, "20261218120000", QELDF_TIME_SIZE);
        f.FolderDocNum = (int32_t)docs.size();
        all.push_back(f);
      }
      lk.unlock();
      qelweEncoderForFL e;
      size_t i = 0;
      // Runs at least once, so a unit without folders still answers with one empty piece that is
      // both first and last.
      do {
        int n = (int)std::min<size_t>(kPiece, all.size() - i);
        bool last = i + (size_t)n == all.size();
        uint8_t* b = nullptr;
        int len = 0;
        e.qelweEncodeFL(s.seq, all.data() + i, n, i == 0, last, last, &b, &len);
        s.queue.emplace_back(bytes(b, len), "102:" + std::to_string(n));
        i += (size_t)n;
      } while (i < all.size());
      sendQueued(s);
      return 0;
    }
    case QELWD_TAG_LIST_FOLDER_DOC: {
      int folder = static_cast<const qelwdListFolderDoc*>(body)->FolderId;
      // count leaves folders_ as it is, where operator[] would create the folder and turn the
      // refusal into an empty list.
      if (!folders_.count(folder)) {
        lk.unlock();
        sendNack(s, 0x80);
        return 0;
      }
      std::vector<QelDfDocDescription> all;
      for (const Doc& d : folders_[folder]) {
        QelDfDocDescription r{};
        r.DocID = d.id;
        fillText(r.DocOwnerName, &r.DocOwnerNameLen, d.owner);
        fillText(r.DocComment, &r.DocCommentLen, d.comment);
        std::memcpy(r.DocCreateDateTime, "20261218120000", QELDF_TIME_SIZE);
        // The size reported is the sum over the blocks: two blocks of 3 and 4 bytes give 7.
        for (const Block& b : d.blocks) r.DocSize += (uint32_t)b.data.size();
        r.DocBlockNum = (int32_t)d.blocks.size();
        all.push_back(r);
      }
      lk.unlock();
      qelweEncoderForDL e;
      size_t i = 0;
      do {
        int n = (int)std::min<size_t>(kPiece, all.size() - i);
        bool last = i + (size_t)n == all.size();
        uint8_t* b = nullptr;
        int len = 0;
        e.qelweEncodeDL(s.seq, all.data() + i, n, i == 0, last, last, &b, &len);
        s.queue.emplace_back(bytes(b, len), "102:" + std::to_string(n));
        i += (size_t)n;
      } while (i < all.size());
      sendQueued(s);
      return 0;
    }
    case QELWD_TAG_RETRIEVE_DOC: {
      const auto* r = static_cast<const qelwdRetrieveDoc*>(body);
      // Points into folders_, so it is good only while the lock is held; the document is copied
      // before the unlock. It stays null for an unknown folder as for an unknown document, and
      // both give the same NACK.
      const Doc* doc = nullptr;
      auto fit = folders_.find(r->FolderId);
      if (fit != folders_.end())
        for (const Doc& d : fit->second)
          if (d.id == r->DocumentId) doc = &d;
      if (!doc) {
        lk.unlock();
        sendNack(s, 0x81);
        return 0;
      }
      if (r->DataDestination == QELWD_DEST_DEFERRED) {
        // The handle is derived from the number, so document 3 gives 7003 and no table of kept
        // documents is needed. The data transfer request below finds the document by the same sum.
        int handle = 7000 + doc->id;
        lk.unlock();
        sendAck(s, &handle);
        return 0;
      }
      Doc copy = *doc;
      lk.unlock();
      queueDocument(s, copy);
      sendQueued(s);
      return 0;
    }
    case QELWD_TAG_REQUEST_DATA_TRANSFER: {
      // The pull of a document kept by a deferred retrieve (handle 7000 + its number).
      const auto* r = static_cast<const qelwdRequestDataTransfer*>(body);
      // The handle does not name a folder, so all of them are searched. A request without a handle
      // matches nothing and is refused.
      const Doc* doc = nullptr;
      for (auto& [id, docs] : folders_)
        for (const Doc& d : docs)
          if (r->DataHandle && 7000 + d.id == *r->DataHandle) doc = &d;
      if (!doc) {
        lk.unlock();
        sendNack(s, 0x80);
        return 0;
      }
      Doc copy = *doc;
      lk.unlock();
      queueDocument(s, copy);
      sendQueued(s);
      return 0;
    }
    case QELWD_TAG_STORE_DOC: {
      const auto* r = static_cast<const qelwdStoreDoc*>(body);
      // Recorded before the data arrives, so a test can see what the client asked for even if the
      // store is broken off later.
      StoreSeen seen;
      seen.folder = r->FolderId;
      seen.dataSource = r->DataSource;
      seen.sourceHFU = r->SourceFUHandle;
      std::memcpy(seen.sourceSLMID, r->SourceSLMID, 16);
      seen.dataHandle = r->DataHandle;
      seen.storeMode = r->StoreMode;
      // An owner or a comment that was not sent comes as a null pointer and is recorded as empty
      // text.
      seen.owner.assign(r->Owner ? r->Owner : "", (size_t)r->OwnerLength);
      seen.comment.assign(r->Comment ? r->Comment : "", (size_t)r->CommentLength);
      lastStore_ = seen;
      Doc doc;
      doc.owner = seen.owner;
      doc.comment = seen.comment;
      if (r->DataSource == QELWD_SOURCE_PULL || r->FolderId == 30002) {
        // A pull is done by the unit itself; a record in 30002 is complete without data.
        if (r->DataSource == QELWD_SOURCE_PULL)
          doc.blocks.push_back(Block{1000, "pulled " + std::to_string(r->DataHandle)});
        doc.id = nextDoc_++;
        int id = doc.id;
        folders_[r->FolderId].push_back(std::move(doc));
        lk.unlock();
        sendAck(s, &id);
        return 0;
      }
      s.storing = true;
      // The fault is noted in the session because the data comes in later messages; changing the
      // faults meanwhile does not affect a store already running.
      s.nackOnData = fault == Fault::NackOnData;
      s.busyAfterStore = fault == Fault::BusyAfterStore;
      s.nackCode = nackCode;
      s.nackText = nackText;
      s.storeFolder = r->FolderId;
      s.building = std::move(doc);
      lk.unlock();
      qelweEncoderForRDT e;
      uint8_t* b = nullptr;
      int len = 0;
      e.qelweEncodeRDT(s.seq, nullptr, &b, &len);
      send(s, b, len, "100");
      return 0;
    }
    case QELWD_TAG_COPY_DOC:
    case QELWD_TAG_MOVE_DOC: {
      // Copy and move are both read through qelwdCopyDoc, so their bodies must keep the same
      // layout.
      const auto* r = static_cast<const qelwdCopyDoc*>(body);
      auto& from = folders_[r->SourceFolderId];
      auto it = std::find_if(from.begin(), from.end(),
                             [&](const Doc& d) { return d.id == r->DocumentId; });
      if (it == from.end()) {
        lk.unlock();
        sendNack(s, 0x81);
        return 0;
      }
      Doc copy = *it;
      // The moved or copied document gets a new number: document 1 moved from folder 5 while the
      // next number is 2 stands in folder 6 as document 2.
      copy.id = nextDoc_++;
      int id = copy.id;
      // The erase comes before the push, because a push into the same folder could make the
      // iterator invalid.
      if (tag == QELWD_TAG_MOVE_DOC) from.erase(it);
      folders_[r->DestinationFolderId].push_back(std::move(copy));
      lk.unlock();
      sendAck(s, &id);
      return 0;
    }
    case QELWD_TAG_DELETE_DOC: {
      const auto* r = static_cast<const qelwdDeleteDoc*>(body);
      auto& in = folders_[r->FolderId];
      auto it = std::find_if(in.begin(), in.end(),
                             [&](const Doc& d) { return d.id == r->DocumentId; });
      // Taken before the erase, because the iterator can no longer be compared afterwards, and the
      // answer is sent only once the lock is released.
      bool found = it != in.end();
      if (found) in.erase(it);
      lk.unlock();
      if (found)
        sendAck(s, nullptr);
      else
        sendNack(s, 0x81);
      return 0;
    }
    default:
      lk.unlock();
      // Commands without a case here are refused with code 5, and the session stays open.
      sendNack(s, 5);
      return 0;
  }
}

}  // namespace qelxsfake
