// qelwktxt.cpp - the system cabinet's string table and the shared trace helpers.
#include "qelwktxt.h"

#include <string>

#include "qelwktrc.h"

namespace qelwk {
namespace {

// Texts 104 and 105 came in Japanese only and 100 to 102 in English only; each row carries
// our own wording of the missing language. 106 and 107 are the recovery's operation-log texts.
constexpr qelres::Row kRows[] = {
    {kStrInputError, "Input Error", "入力エラー"},
    {kStrBadFolderId, "Folder ID is invalid", "フォルダIDが正しくありません"},
    {kStrBadDirectory, "Directory name is invalid", "ディレクトリ名が正しくありません"},
    {kStrModuleTitle, "System Cabinet", "システム・キャビネット"},
    {kStrRegistryWriteFailed, "Writing to the registry failed",
     "レジストリの書き込みに失敗しました"},
    {kStrRegistryReadFailed, "Reading from the registry failed",
     "レジストリの読み込みに失敗しました"},
    {kStrNotParked, "A transit document could not be moved to the error document folder",
     "システムフォルダの文書をエラー文書フォルダへ移動できませんでした"},
    {kStrParkedWithoutRecord, "An error document has no error record",
     "エラー文書のエラー記録を作成できませんでした"},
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
