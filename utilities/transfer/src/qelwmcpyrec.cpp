// qelwmcpyrec.cpp - the error records of folder 30002.
#include "qelwmcpyrec.h"

#include <cstdio>

#include "qelresutf8.h"
#include "qelwmcpyrc.h"

namespace qelwmcpy {
namespace {

// Turns the details of a failed transfer into the TAB-separated line kept as the record's comment.
// formatErrorRecord first passes each free text through blanked, so that a TAB or line break in it
// cannot pass for a field separator, then measures the parts that keep their full length and cuts
// the texts to the room left. localTimeText supplies the leading time.
std::string blanked(std::string text) {
  for (char& c : text)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return text;
}

}  // namespace

std::string localTimeText(std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buffer;
}

std::string formatErrorRecord(const ErrorRecord& r) {
  std::string texts[4] = {blanked(r.text), blanked(r.FolderComment), blanked(r.HostName),
                          blanked(r.FUName)};  // in the order they are cut
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "%u\t%u\t%u", r.destination, r.sourceDocId,
                r.parkedDocId);
  const std::string time = localTimeText(r.when);
  const std::string address = slmAddressText(r.SlmId);
  // Fixed parts: time, address, the three numbers and the eight TABs.
  const size_t fixed = time.size() + address.size() + std::string(numbers).size() + 8;
  size_t room = kRecordMax > fixed ? kRecordMax - fixed : 0;
  size_t total = 0;
  for (const std::string& t : texts) total += t.size();
  // With 1000 bytes of text and room for 900, a failure text of 300 keeps 200; one of only 60 is
  // emptied and the next text gives up the other 40.
  for (std::string& t : texts) {
    if (total <= room) break;
    const size_t over = total - room;
    const size_t keep = t.size() > over ? t.size() - over : 0;
    const size_t before = t.size();
    t = std::string(qelres::cutUtf8(t, keep));
    total -= before - t.size();
  }
  return time + '\t' + texts[3] + '\t' + address + '\t' + texts[2] + '\t' + texts[1] + '\t' +
         numbers + '\t' + texts[0];
}

}  // namespace qelwmcpy
