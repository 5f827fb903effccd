// qelxsfake.h - a scripted document storage unit for the client library's tests: the real
// session layer with a small session procedure that answers every command the way the session
// state machine does (lists in pieces of 20, blocks with RequestNextData, the last one
// acknowledged), over documents kept in memory, and with faults a test switches on.
//
// One unit per process (the session layer's rule). Safe from any thread: the documents, the
// faults and the exchange records are guarded by one mutex.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace qelxsfake {

struct Block {
  uint32_t format = 0;
  std::string data;
};

struct Doc {
  int id = 0;
  std::string owner, comment;
  std::vector<Block> blocks;
};

// What the unit does with a command: with setFault every command of every session, with
// setCommandFaults chosen commands only.
enum class Fault {
  None,
  NackCommand,   // answer the command with NACK nackCode
  CloseCommand,  // close the session on the command
  SilentCommand, // never answer the command
  WrongAnswer,   // answer the command with a RequestNextData, which no command expects
  NackOnData,    // NACK nackCode instead of the first RequestNextData of a store
  LongList,      // answer a ListFolderDoc with kLongListEntries documents, a piece per request
  Delay,         // answer the command as usual, delayMs later
  BusyAfterStore,  // after a device store's ACK, stay busy kBusyAfterStoreMs before reading on
};

// One entry of the table of faults per command: the occurrence-th command with this tag
// (counted from 1 for each tag since the table was set; 0: every one) gets the fault. A
// RequestDataTransfer that opens a session is a command too: the pull of a document that a
// deferred retrieve kept here, so {QELWD_TAG_REQUEST_DATA_TRANSFER, 1, NackCommand, 4} refuses
// the first pull with NACK 4.
struct CommandFault {
  int tag = 0;
  int occurrence = 0;
  Fault fault = Fault::None;
  int nackCode = 0;               // NackCommand, NackOnData
  std::string nackText = "refused";  // NackCommand, NackOnData; "" sends a NACK without text
  int delayMs = 0;                // Delay
};

// How long Fault::BusyAfterStore keeps the session busy: longer than a client waits for the
// unit's close after its own.
inline constexpr int kBusyAfterStoreMs = 3000;

// The length of the document list that Fault::LongList answers with: more than the client
// library takes.
inline constexpr int kLongListEntries = 150000;

// The StoreDoc fields the unit saw last.
struct StoreSeen {
  int folder = 0;
  uint32_t dataSource = 0;
  int sourceHFU = 0;
  uint8_t sourceSLMID[16] = {};
  int dataHandle = 0;
  int storeMode = 0;
  std::string owner, comment;
};

class Unit {
 public:
  static Unit& instance();

  // Starts the session layer listening on port with preferred handle hFU and unit name (the
  // registry's Port value is set to port, so the zero SLMID reaches this unit).
  int start(uint16_t port, int hFU, const std::string& name);
  // Withdraws and starts again with another handle, as a restarted unit would.
  int restart(int hFU);
  void stop();

  void setFault(Fault f, int nackCode = 0);
  // The same with a NACK text or a delay (the entry's tag and occurrence are not read).
  void setFault(const CommandFault& every);
  // Replaces the table of faults per command (empty: none) and restarts its counts. An entry
  // that matches a command wins over the fault of setFault; the first matching entry counts.
  void setCommandFaults(std::vector<CommandFault> table);
  // Commands with this tag received since the table was last set.
  int commandCount(int tag);
  void clearDocs();
  void addDoc(int folder, Doc doc);
  std::vector<Doc> docs(int folder);
  StoreSeen lastStore();
  // Commands left unanswered under Fault::SilentCommand since the last setFault.
  int silenced();
  // One line per finished session, once every open session has ended (waits up to 5 s): "<tag" for each message received, ">tag" (or ">102:n" for a
  // list piece of n records, ">102:n/e" for data of n bytes with DocumentEnd e) for each sent.
  std::vector<std::string> exchanges();

  // Called by the session procedure.
  int onEvent(int instance, int event, const uint8_t* message, uint16_t length);

  struct Session;

 private:
  Unit() = default;
  int handle(Session& s, const uint8_t* message, uint16_t length);
  std::mutex m_;
  std::condition_variable idle_;             // signalled when a session ends
  std::map<int, std::vector<Doc>> folders_;  // guarded by m_
  CommandFault every_;                       // guarded by m_: the fault of every command
  std::vector<CommandFault> table_;          // guarded by m_
  std::map<int, int> commandCounts_;         // guarded by m_, by tag
  int silenced_ = 0;                         // guarded by m_
  StoreSeen lastStore_;                      // guarded by m_
  std::vector<std::string> exchanges_;       // guarded by m_
  std::map<int, Session*> sessions_;         // guarded by m_, by instance
  int nextDoc_ = 1;                          // guarded by m_
  std::string name_;
  bool started_ = false;
};

// A free loopback port (bound and released again).
uint16_t freePort();

// Reads one fault of the command line: "silent", "wrong", "close", "nack:<code>[:<text>]" (no
// text given: "refused"; "nack:4:" sends none) or "delay:<ms>". false when it is none of these.
bool parseFault(const std::string& text, CommandFault* out);
// Reads one entry of the table of faults per command: "<tag>@<occurrence>=<fault>", e.g.
// "11004@0=nack:4" (every DeleteDoc refused with NACK 4) or "100@1=silent".
bool parseCommandFault(const std::string& text, CommandFault* out);

}  // namespace qelxsfake
