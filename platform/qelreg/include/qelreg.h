// qelreg.h - the machine's registry: keys, typed values (DWORD, SZ, BINARY) in one SQLite file.
//
// Keys are named by paths whose parts are separated by a backslash and whose first part is the
// root ("HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok"). Key and value names are
// case-insensitive and keep the case they were created with. Subkeys and values enumerate by
// index in case-insensitive name order. The empty value name "" is the key's default value.
//
// Safe from any thread and from several processes at once. A Transaction covers only the calls
// its own thread makes: from its begin to its end that thread holds the process's one writing
// connection (other threads' writes wait for it; their reads see the last committed state).
// The process keeps two connections per registry file, however many threads use it. The
// database file is created with mode 0600 at the path of QEL_REGISTRY, or
// $XDG_STATE_HOME/quarrix-varnok/registry.db (~/.local/state/... without XDG_STATE_HOME).
//
// Every call returns a result code (kOk = 0); none throws.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qelreg {

// Result codes, numbered like the platform's own error codes.
enum : int {
  kOk = 0,
  kNotFound = 2,        // no such key or value
  kAccessDenied = 5,    // refused (also: the fault hook refused the operation)
  kInvalidData = 13,    // the value has another type than the typed read asked for
  kInvalidArg = 87,     // empty or malformed path, unknown type
  kMoreData = 234,      // the buffer is too small; *size holds the size needed
  kNoMoreItems = 259,   // enumeration index past the end
  kIoError = 1016,      // the database could not be opened, read or written
  kHasSubkeys = 1020,   // deleteKey of a key that still has subkeys
};

enum class Type : uint32_t { None = 0, Sz = 1, Binary = 3, Dword = 4 };

inline constexpr const char* kMachine = "HKEY_LOCAL_MACHINE";

// The operations the fault hook is asked about. Open: every read of an existing key (openKey,
// getValue and the typed reads with the value name, enumKey, subkeys, enumValue, values).
// CreateKey: createKey. SetValue: setValue and the typed writes (which then create no key
// either). Commit: the outermost Transaction::commit(), with key and name empty. Sync:
// syncLog(), before the log reaches the disk, with key and name empty (a refused one gives
// kIoError); tests also see from it when the commits became durable.
enum class Op { Open, CreateKey, SetValue, DeleteValue, DeleteKey, DeleteTree, Commit, Sync };

// Returns true to refuse the operation (which then fails with kAccessDenied, or kIoError for
// Open and Commit). key and name are as the caller passed them (name empty where none).
using FaultHook = std::function<bool(Op op, std::string_view key, std::string_view name)>;

struct ValueInfo {
  std::string name;
  Type type = Type::None;
  uint32_t size = 0;
};

class Registry {
 public:
  // The registry of this process at the default path (QEL_REGISTRY or the XDG default).
  static Registry& machine();

  // A registry at an explicit path (tests, the qelreg tool).
  explicit Registry(std::string path);
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  const std::string& path() const;

  // Keys ---------------------------------------------------------------------------------------
  // Creates the key and every missing parent, or opens it when it exists. *created (may be null)
  // is true only for the one caller that actually created the key, across threads and processes.
  int createKey(std::string_view key, bool* created = nullptr);
  // kOk when the key exists, kNotFound when not.
  int openKey(std::string_view key);
  // Deletes a key without subkeys (its values go with it); kHasSubkeys when it has any.
  int deleteKey(std::string_view key);
  // Deletes the key, all its subkeys and values.
  int deleteTree(std::string_view key);
  // The index-th subkey name in case-insensitive order; kNoMoreItems past the end.
  int enumKey(std::string_view key, uint32_t index, std::string* name);
  int subkeys(std::string_view key, std::vector<std::string>* names);

  // Values -------------------------------------------------------------------------------------
  // Raw read: *type receives the type (may be null). buf may be null to ask for the size only.
  // When *size is smaller than the value, the call fails with kMoreData and sets *size to the
  // size needed. An SZ value's size counts its terminator, which is written into buf.
  int getValue(std::string_view key, std::string_view name, Type* type, void* buf,
               uint32_t* size);
  // Typed reads: kInvalidData when the value has another type.
  int getDword(std::string_view key, std::string_view name, uint32_t* value);
  int getString(std::string_view key, std::string_view name, std::string* value);
  int getBinary(std::string_view key, std::string_view name, std::vector<uint8_t>* value);

  // Writes create the key when it does not exist.
  int setValue(std::string_view key, std::string_view name, Type type, const void* data,
               uint32_t size);
  int setDword(std::string_view key, std::string_view name, uint32_t value);
  int setString(std::string_view key, std::string_view name, std::string_view value);
  int setBinary(std::string_view key, std::string_view name, const void* data, uint32_t size);

  int deleteValue(std::string_view key, std::string_view name);
  // The index-th value in case-insensitive name order; kNoMoreItems past the end.
  int enumValue(std::string_view key, uint32_t index, ValueInfo* info);
  int values(std::string_view key, std::vector<ValueInfo>* infos);

  // Transactions ---------------------------------------------------------------------------------
  // Groups the calling thread's writes: either all of them take effect or none. Nested begin()
  // calls join the outer transaction. A Transaction that is destroyed without commit() rolls back.
  // How a transaction's commit reaches the disk. Synced: the commit returns once its changes
  // are on the disk. Deferred: the commit returns without waiting for the disk, and the
  // changes become durable with the next synced commit of any writer (a crash before it loses
  // them, never a later commit's changes). For writes that a later synced step completes.
  enum class Durability { Synced, Deferred };

  class Transaction {
   public:
    explicit Transaction(Registry& reg, Durability durability = Durability::Synced);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    int status() const;  // kOk when the transaction could be begun
    int commit();
    void rollback();

   private:
    Registry& reg_;
    int status_;
    bool done_ = false;
  };

  // Makes every commit made so far durable: syncs the write-ahead log of the file, without
  // holding the writer, so the syncs of several threads overlap. After a Deferred commit
  // whose changes must survive a power failure before the caller goes on. kOk or kIoError.
  int syncLog();

  // Tests: refuse chosen operations. Process-wide; null removes the hook.
  static void setFaultHook(FaultHook hook);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Joins path parts with a backslash: joinKey("A\\B", "C") == "A\\B\\C".
std::string joinKey(std::string_view parent, std::string_view child);

}  // namespace qelreg
