// qelwmcpyrc.h - the texts of the transfer engine's outcomes: RCtoString, its string table in
// English and Japanese, and the mapping of a failure the document manager relays from its own
// fetch at the source. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "qelres.h"
#include "qelxslm.h"

namespace qelwmcpy {

// The engine's strings (status texts, operations, targets, reasons).
extern const qelres::Table kQelwmcpyEngineStrings;
std::string engineText(int id);

// Operation string ids.
enum : int {
  kOpListFolder = 61231,
  kOpListFolderDoc = 61232,
  kOpRetrieveDoc = 61233,
  kOpStoreDoc = 61234,
  kOpDeleteDoc = 61235,
  kOpCopyDoc = 61236,
  kOpQueryByAddress = 61237,  // GetSLMIDbyAddress/QueryCapability
  kOpQueryCapability = 61238,
};
// Target string ids: a source server, the local document manager, its staging folder.
enum : int { kTargetServer = 61209, kTargetManager = 61210, kTargetStaging = 61333 };

// The text of a failed request: the operation's sentence, the reason where one is known, and
// the operation with the code's detail in brackets.
std::string RCtoString(int rc, int detail, int operation, int target);

// The detail of a failed pulled store, as RCtoString and the skip rule read it. The document
// manager relays a failure of its fetch at the source as a NACK with a plain code and a text
// that says what failed there: "Nack received" (the source's NACK) gives 2000 + code, "Session
// closed" 3000 + code, "Timeout" 4000 + code; "Open error" codes (a refused session as 1000 +
// the layer's detail, an unknown source 131) and any other NACK are the code as it came.
int mapPullDetail(int rc, int detail, std::string_view nackText);

// "%d.%d.%d.%d" of bytes 1 to 4 of the identifier.
std::string slmAddressText(const SLMID& id);

}  // namespace qelwmcpy
