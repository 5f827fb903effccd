// qeldfutil.h - helpers every cabinet needs around the cabinet records: the data-format
// tables, bounded copies of counted texts into and out of the 1024-byte record fields, and the
// 14-digit time fields.
//
// Every function is pure and safe from any thread, except setClock(), which replaces the
// process-wide time source: the switch is atomic, but a test sets its clock before it starts
// anything that stamps times. Nothing here throws except std::bad_alloc from the functions that
// return a std::string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "qeldf.h"

namespace qeldf {

// ---- Data formats ------------------------------------------------------------------------

// Which extension table a cabinet uses: only the system cabinet knows 1400 as "TXT"; the file
// and repository cabinets give a 1400 block "DAT".
enum class ExtTable { System, Other };

// The file extension (without the dot) for a block of this data format: one of the known
// extensions, "DAT" for any other code (1000 among them). Never null.
const char* extensionFor(uint32_t dataFormatCode, ExtTable table);

// The format name the configuration dialogs show ("TIFF", "Bitmap", ...), or null for a code
// that has none (1001, 1400 and every unknown code).
const char* formatName(uint32_t dataFormatCode);

// ---- Counted texts in records ------------------------------------------------------------

// The records are packed: their integer fields may sit at any address, so never take the
// address of one (no int32_t* to FolderOwnerLen); assign and read the members by name.

// Copies a counted text (src, len) into a record field of QELDF_TEXT_SIZE bytes. len is
// clamped to 0..QELDF_TEXT_SIZE; a null src copies nothing. A terminator is written only when
// it fits inside the field (length < 1024); no byte past the field is ever written. Returns
// the length to store in the field's length member.
int32_t copyText(char (&field)[QELDF_TEXT_SIZE], const char* src, int len);

// copyText into the owner or comment field of a record, storing the length member too.
// Each returns the length stored.
int32_t setOwner(QelDfFolderDescription& d, const char* src, int len);
int32_t setComment(QelDfFolderDescription& d, const char* src, int len);
int32_t setOwner(QelDfDocDescription& d, const char* src, int len);
int32_t setComment(QelDfDocDescription& d, const char* src, int len);

// Reads a counted text back out of a record field. The stored length is outside input (it may
// come from a registry value): it is clamped to 0..fieldSize, and the bytes are taken as they
// are, terminator or not.
std::string readText(const char* field, std::size_t fieldSize, int32_t storedLen);

inline std::string readText(const char (&field)[QELDF_TEXT_SIZE], int32_t storedLen) {
  return readText(field, QELDF_TEXT_SIZE, storedLen);
}

// readText of the owner or comment field of a record with its own length member.
std::string owner(const QelDfFolderDescription& d);
std::string comment(const QelDfFolderDescription& d);
std::string owner(const QelDfDocDescription& d);
std::string comment(const QelDfDocDescription& d);

// ---- 14-digit time fields ----------------------------------------------------------------

// The time source: returns the current calendar time.
using ClockFn = std::time_t (*)();

// Replaces the time source (null restores the real clock, std::time).
void setClock(ClockFn clock);

// The current time of the time source.
std::time_t now();

// Writes the local time t as "YYYYMMDDhhmmss" into the 14-byte field, without a terminator.
// Returns false (and writes 14 '0' digits) when t cannot be converted to local time.
bool formatTime(std::time_t t, char (&field)[QELDF_TIME_SIZE]);

// formatTime(now(), field).
bool stampNow(char (&field)[QELDF_TIME_SIZE]);

// Exactly the 14 characters of a time field, without looking for a terminator.
std::string readTime(const char (&field)[QELDF_TIME_SIZE]);

// ---- Entry tables ------------------------------------------------------------------------

// The entry of one slot (0-based index) as an untyped pointer, for null tests; null for an
// index out of range.
void* entryAt(const QelDfEntryTable& table, int slot);

// Sets one slot (0-based index) from a symbol resolved by name. Returns false for an index out
// of range.
bool setEntry(QelDfEntryTable& table, int slot, void* symbol);

// The first mandatory slot that is null, or -1 when every mandatory slot is filled.
int firstMissingMandatory(const QelDfEntryTable& table);

}  // namespace qeldf
