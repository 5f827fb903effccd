// Fuzzes the parser of the export format (import reads files from outside): it must never crash,
// and whatever it accepts must come out of writing and parsing again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "qelregfmt.h"

using namespace qelreg;

namespace {

std::string render(const std::vector<fmt::Entry>& entries) {
  std::string text = "qelreg-export 1\n";
  for (const fmt::Entry& e : entries) {
    if (e.isKey)
      text += "key " + fmt::quote(e.key) + "\n";
    else
      text += fmt::valueLine(e.name, e.type, e.data) + "\n";
  }
  return text;
}

bool same(const fmt::Entry& a, const fmt::Entry& b) {
  return a.isKey == b.isKey && a.key == b.key && a.name == b.name && a.type == b.type &&
         a.data == b.data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<fmt::Entry> entries;
  std::string error;
  if (!fmt::parse(text, &entries, &error)) return 0;
  std::vector<fmt::Entry> again;
  if (!fmt::parse(render(entries), &again, &error) || again.size() != entries.size()) abort();
  for (size_t i = 0; i < entries.size(); ++i)
    if (!same(entries[i], again[i])) abort();
  return 0;
}
