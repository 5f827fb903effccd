// qelwqtxt.cpp - the file cabinet's strings in English and Japanese.
#include "qelwqtxt.h"

namespace {

// Each row holds an id, its English text and its Japanese text. The bare-number rows continue
// ranges whose first id has a name in the header, so a choice is turned into an id by adding it to
// that base: DataFormat 1 is 126 + 1 = 127, "TIFF(single page)". Renumbering or reordering ids
// inside such a range changes what a choice shows. The two texts of a row may differ in
// placeholders: the delete question takes one value in English and two in Japanese.
constexpr qelres::Row kRows[] = {
    {QELWQ_IDS_INPUT_ERROR, "Input Error", "入力エラー"},
    {QELWQ_IDS_BAD_FOLDER_ID, "Folder ID is invalid",
     "格納先IDに 1～4294967295 の値を指定してください"},
    {QELWQ_IDS_BAD_DIRECTORY, "Directory name is invalid", "格納先ディレクトリーの指定が不正です"},
    {QELWQ_IDS_NO_DATA_FORMAT, "Select data format", "データフォーマットを選択して下さい"},
    {QELWQ_IDS_DIRECTORY_READONLY, "The directory is readonly", "ディレクトリーは書込み禁止です"},
    {QELWQ_IDS_NO_NAME_FORMAT, "Select file name format", "ファイル名の形式を選択して下さい"},
    {QELWQ_IDS_BAD_LIBRARY, "Library name is invalid", "ライブラリ名が不正です"},
    {QELWQ_IDS_NO_LIBRARY_FORMAT, "Select data format",
     "変換後データフォーマットを選択して下さい"},
    {QELWQ_IDS_BAD_APPLICATION, "Application name is invalid",
     "アプリケーションの指定が不正です"},
    {QELWQ_IDS_BAD_WORK_DIRECTORY, "Work directory name is invalid",
     "作業用ディレクトリーの指定が不正です"},
    {QELWQ_IDS_WORK_DIRECTORY_READONLY, "Work directory is readonly",
     "作業用ディレクトリーは書き込み禁止です"},
    {QELWQ_IDS_DUPLICATE_TITLE, "Folder duplicate", "格納先登録重複"},
    {QELWQ_IDS_DUPLICATE_TEXT, "Folder \"%s\" is already registered. Overwrite ?",
     "格納先 %u[%s] は既に登録されています。\n上書きしますか？"},
    {QELWQ_IDS_BAD_USER_STRING, "User string includes invalid character(s)\n : \" < > \\ / * ? |",
     "ユーザー文字列に使用できない文字\n : \" < > \\ / * ? | \nが含まれています"},
    {QELWQ_IDS_DUPLICATE_NAME, "Folder comment duplicate.",
     "登録名はすでに使用されています。変更してください"},
    {QELWQ_IDS_DUPLICATE_ID, "Folder id duplicate.", "格納先IDが重複しています。変更してください"},
    {QELWQ_IDS_BAD_TIMEOUT, "Time-out is invalid. Enter a value from 0 to 3600",
     "タイムアウトの値が不正です。0～3600の値を指定してください"},
    {QELWQ_IDS_TITLE, "File Cabinet", "ファイル・キャビネット"},
    {QELWQ_IDS_COL_ID, "Folder ID", "格納先ID"},
    {QELWQ_IDS_COL_NAME, "Folder Name", "格納先名"},
    {QELWQ_IDS_COL_TARGET, "Target Directory", "格納先ディレクトリー"},
    {QELWQ_IDS_DELETE_TITLE, "Delete folder", "格納先登録削除"},
    {QELWQ_IDS_DELETE_TEXT, "Delete folder %s \n OK?",
     "格納先 %s[%s] の登録を削除します\nよろしいですか？"},
    {126, "TIFF(multi page)", "TIFF（白黒／カラー マルチページ）"},
    {127, "TIFF(single page)", "TIFF／JPEG（白黒／カラー シングルページ）"},
    {128, "no convert", "変換しない"},
    {135, "<DocumentID>.<Extension>", "<文書番号>.<拡張子>"},
    {136, "<DateTime>.<Extension>", "<日時>.<拡張子>"},
    {137, "<UserString><DocumentID>.<Extension>", "<ユーザ文字列><文書番号>.<拡張子>"},
    {138, "<SenderID><DocumentID>.<Extension>", "<文書コメント><文書番号>.<拡張子>"},
    {150, "TIFF", "TIFF"},
    {151, "Bitmap", "Bitmap"},
    {152, "PCX", "PCX"},
    {153, "DCX", "DCX"},
    {154, "XDW image format", "XDW image format"},
    {155, "JPEG", "JPEG"},
    {156, "PDF", "PDF"},
    {QELWQ_IDS_RECEIPT, "New document", "新しい文書が届いています[%s]"},
    {QELWQ_IDS_BROWSE_TARGET, "Select target directory", "格納先ディレクトリー選択"},
    {QELWQ_IDS_BROWSE_WORKDIR, "Select work directory", "作業用ディレクトリー選択"},
    {QELWQ_IDS_NOT_IMPORTED_TITLE, "Folders not imported", "読み込まれなかった格納先"},
    {QELWQ_IDS_NOT_IMPORTED_TEXT, "These folders of the settings file were not imported:",
     "設定情報ファイルの次の格納先は読み込まれませんでした："},
    {QELWQ_IDS_NOT_WRITTEN, "The folder could not be registered",
     "格納先を登録できませんでした"},
    {QELWQ_IDS_LIBRARY_FILTER, "Data conversion library (*.so)", "データ変換ライブラリ (*.so)"},
    {QELWQ_IDS_APPLICATION_FILTER, "Application file (*)", "アプリケーションファイル (*)"},
    {QELWQ_IDS_TOO_LONG, "A value is longer than its field", "値が長すぎます"},
    {180, "Folder List", "格納先一覧"},
    {181, "Add", "追加"},
    {182, "Delete", "削除"},
    {183, "Modify", "変更"},
    {184, "OK", "OK"},
    {185, "Cancel", "キャンセル"},
    {186, "Folder Registration", "格納先登録"},
    {187, "Registration name", "登録名"},
    {188, "Target directory", "格納先ディレクトリー"},
    {189, "Find", "参照"},
    {190, "Data format", "データフォーマット"},
    {191, "File name", "ファイル名"},
    {192, "User string", "ユーザー文字列"},
    {193, "Create document description file", "文書情報ファイルを作成する"},
    {194, "Detail", "詳細"},
    {195, "Folder Registration - Detail", "格納先登録 - 詳細"},
    {196, "Library name", "ライブラリ名"},
    {197, "Output format", "変換後データフォーマット"},
    {198, "Parameter", "パラメータ"},
    {199, "Application", "アプリケーション"},
    {200, "Work directory", "作業用ディレクトリー"},
    {201, "Wait?", "終了を待つ"},
    {202, "Erro check?", "エラーチェック"},
    {203, "Time-out", "タイムアウト"},
    {204, "Notify?", "通知する"},
    {205, "Notification list", "通知先"},
};

// kRows is constexpr, so the rows are complete before this object is constructed, whatever the
// start-up order.
const qelres::Table kStrings{kRows};

}  // namespace

const qelres::Table& qelwqStrings() { return kStrings; }

namespace qelwq {

std::string text(int id) { return qelwqStrings().text(id); }

// Walks fmt once and appends arguments straight to the result, which is not scanned again, so a
// folder name holding "%s" comes out unchanged. For example "%s[%s]" with the one argument "7"
// gives "7[]".
std::string formatText(const std::string& fmt, const std::vector<std::string>& args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < fmt.size(); ++i) {
    // A '%' that ends fmt is copied as it is; the length test also keeps the look at the next
    // character in range.
    if (fmt[i] != '%' || i + 1 >= fmt.size()) {
      out += fmt[i];
      continue;
    }
    const char c = fmt[i + 1];
    // Both characters are used up here, so "%%s" gives the text "%s" and takes no argument.
    if (c == '%') {
      out += '%';
      ++i;
    } else if (c == 's' || c == 'u' || c == 'd') {
      // The three letters are treated alike because the arguments are already text. next moves on
      // even when the arguments have run out, and the extra ++i keeps the letter itself out of the
      // result.
      if (next < args.size()) out += args[next];
      ++next;
      ++i;
    } else {
      // Only the '%' is written and i stays on it, so the following character is copied in the
      // next round: "%5d" comes out as "%5d" and uses no argument.
      out += '%';
    }
  }
  return out;
}

// Counts what formatText would fill, so a caller can tell which arguments the current language's
// text expects: the delete question gives 1 in English and 2 in Japanese.
int placeholders(const std::string& fmt) {
  int n = 0;
  // Written as i + 1 < size so that an empty fmt gives 0 without the unsigned size wrapping, and a
  // '%' at the very end is not counted.
  for (size_t i = 0; i + 1 < fmt.size(); ++i) {
    if (fmt[i] != '%') continue;
    const char c = fmt[i + 1];
    if (c == 's' || c == 'u' || c == 'd') ++n;
    // Steps over the character after the '%' whatever it is; for "%%s" this keeps the second '%'
    // from pairing with the 's', so the count is 0, as in formatText.
    ++i;
  }
  return n;
}

}  // namespace qelwq
