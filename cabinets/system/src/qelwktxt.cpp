// qelwktxt.cpp - the system cabinet's string table and the shared trace helpers.
#include "qelwktxt.h"

#include <string>

#include "qelwktrc.h"

namespace qelwk {
namespace {

// Texts 104 and 105 exist only in Japanese; the English rows carry their meaning. Texts
// 100 to 102 exist only in English, which the Japanese lookup falls back to.
constexpr qelres::Row kRows[] = {
    {kStrInputError, "Input Error", nullptr},
    {kStrBadFolderId, "Folder ID is invalid", nullptr},
    {kStrBadDirectory, "Directory name is invalid", nullptr},
    {kStrModuleTitle, "System Cabinet", "システム・キャビネット"},
    {kStrRegistryWriteFailed, "Writing to the registry failed",
     "レジストリの書き込みに失敗しました"},
    {kStrRegistryReadFailed, "Reading from the registry failed",
     "レジストリの読み込みに失敗しました"},
    {kStrDialogTitle, "System Folder Configuration", "システム・キャビネットの設定"},
    {kStrLabelDirectory, "Target Directory", nullptr},
    {kStrLabelFolderId, "Folder ID", nullptr},
    {kStrLabelOwner, "Owner Name", nullptr},
    {kStrLabelComment, "Comment", nullptr},
    {kStrButtonOk, "OK", nullptr},
    {kStrButtonCancel, "Cancel", nullptr},
};

}  // namespace

const qelres::Table& strings() {
  static const qelres::Table table{kRows};
  return table;
}

namespace detail {

void traceWriteFailed(const char* module, int line, const char* signature) {
  QELWL_TRACE(module, line, signature, QELWL_LEVEL_FAILURE, "registry : set value error");
  const std::string text = strings().text(kStrRegistryWriteFailed);
  QELWL_TRACE(module, line, signature, QELWL_LEVEL_OPERATOR, "%s", text.c_str());
}

}  // namespace detail
}  // namespace qelwk
