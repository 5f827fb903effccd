// qelnccfg.cpp - the repository cabinets' settings-file sections: export, import and the
// folder validator.
#include "qelnccfg.h"

#include <sys/stat.h>

#include <cerrno>

#include <algorithm>

#include "qeldf.h"
#include "qeldfutil.h"
#include "qelnctxt.h"
#include "qelreg.h"
#include "qelwl.h"

namespace qelnc {

namespace {

// Moves folder definitions between the registry and a settings file and checks them on the way in.
// exportFolders loads each server's folder list, writes a section per folder into a profile and
// replaces the file once at the end. importFolders goes the other way: it groups the sections by
// server, runs checkFolder on each record, asks before it overwrites a folder, and gathers
// refusals that refusalText turns into one message.
constexpr const char* kModule = "qelnccfg";
constexpr const char* kFileCabinetFolders =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Document Manager\\FileCabinet\\"
    "Folder List";

bool endsWith(const std::string& s, const char* suffix) {
  const size_t n = std::char_traits<char>::length(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

}  // namespace

// An id is foreign when it lies in the system range or when the file cabinet has a key for it. The
// registry is asked again on each call outside that range.
bool isForeignFolder(uint32_t id) {
  if (id >= QELDF_FOLDER_SYSTEM && id <= QELDF_FOLDER_ERROR_MESSAGE) return true;
  return qelreg::Registry::machine().openKey(
             qelreg::joinKey(kFileCabinetFolders, std::to_string(id))) == qelreg::kOk;
}

// Returns 0 or a string id. The suffix test is case-sensitive, so "conv.SO" is refused; a path of
// 260 bytes passes and one of 261 does not.
int checkLibraryFile(const std::string& path) {
  struct stat st{};
  if (path.empty() || path.size() > 260 || !endsWith(path, ".so") ||
      ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return QELNC_IDS_BAD_LIBRARY;
  }
  return 0;
}

// Returns 0, or the string id of the first rule broken. The id comes in 64 bits so that the range
// test runs before the cast: 4294967297 would otherwise become folder 1.
int checkFolder(uint64_t id, const QelncFolderInfo& r, int libraryLimit) {
  if (id < 1 || id > kQelncFolderIdMax) return QELNC_IDS_BAD_FOLDER_ID;
  if (isForeignFolder(static_cast<uint32_t>(id))) return QELNC_IDS_RESERVED_FOLDER;
  if (r.thumbScale != 10 && r.thumbScale != 25 && r.thumbScale != 50) {
    return QELNC_IDS_BAD_THUMB_SCALE;
  }
  if (r.thumbEndPage < 1 || r.thumbEndPage > 65535) return QELNC_IDS_BAD_THUMB_END;
  if (r.targetDataFormatB > 1 || r.targetDataFormatC < 10 || r.targetDataFormatC > 13) {
    return QELNC_IDS_BAD_MODES;
  }
  // A negative limit counts as 0; cast straight to size_t it would be huge and let any number of
  // libraries through.
  if (r.dlls.size() > static_cast<size_t>(libraryLimit < 0 ? 0 : libraryLimit)) {
    return QELNC_IDS_TOO_MANY_LIBRARIES;
  }
  for (const QelncDllInfo& d : r.dlls) {
    if (const int m = checkLibraryFile(d.filename); m != 0) return m;
  }
  return 0;
}

int exportFolders(const std::string& file, const QelncOptions& settings, int* count) {
  static const char* sig = "qelDfSaveConfig(char*,int*)";
  *count = 0;
  qelini::Profile profile;
  int rc = qelini::load(file, &profile);
  // A missing file is no failure, since the export then creates it. An existing one is loaded
  // first so that its other sections are written back with the new ones.
  if (rc != 0 && rc != ENOENT) {
    QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE, "cannot read %s (%d)", file.c_str(), rc);
    return QELDF_RC_DISK_FULL;
  }
  std::vector<std::string> servers;
  qelreg::Registry::machine().subkeys(kQelncServersKey, &servers);
  // Counted apart from *count, which stays 0 unless the file was replaced.
  int written = 0;
  for (const std::string& server : servers) {
    QelncFolderList list;
    list.initList(server, settings);
    for (const auto& [id, record] : list.folders()) {
      writeFolderSection(profile, server, record);
      ++written;
    }
  }
  rc = qelini::replace(file, profile);
  if (rc != 0) {
    QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE, "cannot write %s (%d)", file.c_str(),
                rc);
    return QELDF_RC_DISK_FULL;
  }
  *count = written;
  return QELDF_RC_OK;
}

int importFolders(const std::string& file, const QelncOptions& settings, const QelncQuestion& ask,
                  ImportResult* result) {
  static const char* sig = "qelDfLoadConfig(char*,int*)";
  qelini::Profile profile;
  if (const int rc = qelini::load(file, &profile); rc != 0) {
    QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE, "cannot read %s (%d)", file.c_str(), rc);
    return QELDF_RC_OPEN_FAILED;
  }
  struct Section {
    std::string name;
    uint32_t id;
    std::string server;
  };
  std::vector<Section> sections;
  std::vector<std::string> servers;
  for (const std::string& name : profile.sectionNames()) {
    Section s{name, 0, {}};
    if (!parseSectionName(name, &s.id, &s.server)) continue;
    // Each server is kept once, in order of first appearance, so its list is loaded once below.
    if (std::find(servers.begin(), servers.end(), s.server) == servers.end()) {
      servers.push_back(s.server);
    }
    sections.push_back(std::move(s));
  }
  for (const std::string& server : servers) {
    QelncFolderList list;
    list.initList(server, settings);
    for (const Section& s : sections) {
      if (s.server != server) continue;
      // Starting from the defaults gives sensible values to names the section lacks.
      QelncFolderInfo record = newFolder(s.id, settings);
      readFolderSection(profile, s.name, &record);
      if (const int m = checkFolder(s.id, record, settings.libraryLimit); m != 0) {
        result->refused.push_back({s.name, s.id, m});
        continue;
      }
      // The section carries no creation time or document count, so the folder starts with the
      // present time and zero.
      qeldf::stampNow(record.FolderDesc.FolderCreateDateTime);
      record.FolderDesc.Reserved1 = 0;
      record.FolderDesc.Reserved2 = 0;
      record.FolderDesc.FolderDocNum = 0;
      int rc = 0;
      // The list also holds what this import added, so "QXFolder_7_srv" followed by
      // "QXFolder_07_srv" asks about folder 7 the second time.
      if (const QelncFolderInfo* old = list.findFolderById(s.id)) {
        const std::string question =
            formatText(text(QELNC_IDS_DUPLICATE_TEXT), {std::to_string(s.id), old->folderName});
        // A declined folder is neither counted nor listed as refused.
        if (!ask(text(QELNC_IDS_DUPLICATE_TITLE), question)) continue;
        rc = list.replaceFolder(record);
      } else {
        // No search start is needed: checkFolder has ruled out id 0, the one case where addFolder
        // looks for a free id.
        rc = list.addFolder(record, nullptr);
      }
      if (rc != 0) {
        result->refused.push_back({s.name, s.id, QELNC_IDS_NOT_WRITTEN});
        continue;
      }
      ++result->count;
    }
  }
  return QELDF_RC_OK;
}

std::string refusalText(const ImportResult& result) {
  if (result.refused.empty()) return {};
  std::string out = text(QELNC_IDS_NOT_IMPORTED_TEXT);
  for (const ImportRefusal& r : result.refused) {
    out += "\n" + r.section + " (" + std::to_string(r.folder) + "): " + text(r.messageId);
  }
  return out;
}

}  // namespace qelnc
