// qelnctxt.cpp - the repository cabinets' shared strings.
#include "qelnctxt.h"

#include <cstring>

#include "qelresutf8.h"

namespace {

// Each row holds an id, the English text and the Japanese text. Arguments are filled in by
// position, so both languages must name the same values in the same order: in the duplicate
// question the number comes first and the name second. Where an English label marks a key with &,
// the Japanese one carries the same letter in brackets. The rows are not sorted by id: 194 to 204
// stand before 182 to 184.
constexpr qelres::Row kRows[] = {
    {QELNC_IDS_DUPLICATE_TITLE, "Folder duplicate", "格納先登録重複"},
    {QELNC_IDS_DUPLICATE_TEXT, "Folder %u [%s] is already registered.\nOverwrite?",
     "格納先 %u[%s] は既に登録されています。\n上書きしますか？"},
    {QELNC_IDS_TITLE, "QX Cabinet", "QX・キャビネット"},
    {QELNC_IDS_NOT_IMPORTED_TITLE, "Folders not imported", "取り込まれなかった格納先"},
    {QELNC_IDS_NOT_IMPORTED_TEXT, "These folders were not imported:",
     "次の格納先は取り込まれませんでした:"},
    {QELNC_IDS_NOT_SAVED, "The folder could not be saved", "格納先を保存できませんでした"},
    {QELNC_IDS_DELETE_TITLE, "Delete folder", "格納先登録削除"},
    {QELNC_IDS_DELETE_TEXT, "Delete folder %s [%s]?\nOK?",
     "格納先 %s[%s] の登録を削除します\nよろしいですか？"},
    {QELNC_IDS_COL_ID, "Folder ID", "格納先ID"},
    {QELNC_IDS_COL_NAME, "Folder name", "格納先名"},
    {QELNC_IDS_COL_ITEM, "QX folder: item ID", "QXフォルダー：アイテムID"},
    {QELNC_IDS_LOGON_SERVER, "&Server:", "サーバー(&S):"},
    {QELNC_IDS_LOGON_USER, "&User ID:", "ユーザーID(&U):"},
    {QELNC_IDS_LOGON_PASSWORD, "&Password:", "パスワード(&P):"},
    {QELNC_IDS_OK, "OK", "OK"},
    {QELNC_IDS_DELETE, "&Delete", "削除(&D)"},
    {194, "Creating the QX document failed", "QXドキュメント作成に失敗しました"},
    {195, "Adding the QX document to the QX folder failed",
     "QXフォルダーへのQXドキュメント追加に失敗しました"},
    {196, "Adding a data object to the QX document failed",
     "QXドキュメントへのデータオブジェクト追加に失敗しました"},
    {197, "Reading the image information failed", "イメージ情報取得に失敗しました"},
    {198, "Creating the thumbnail's intermediate file failed",
     "サムネイル中間ファイルの作成に失敗しました"},
    {199, "Creating the thumbnail's intermediate file (BMP) failed",
     "サムネイル中間ファイル（BMP）の作成に失敗しました"},
    {200, "Converting for the thumbnail (TIFF to JFIF) failed",
     "サムネイル作成時の変換（TIFF→JFIF）に失敗しました"},
    {201, "Converting for the thumbnail (BMP to JPEG) failed",
     "サムネイル作成時の変換（BMP→JPEG）に失敗しました"},
    {202, "Converting for the thumbnail (JPEG to BMP) failed",
     "サムネイル作成時の変換（JPEG→BMP）に失敗しました"},
    {203, "Adding the thumbnail to the QX document failed",
     "QXドキュメントへのサムネイル追加に失敗しました"},
    {204, "Adding the conversion library's data to the QX document failed",
     "QXドキュメントへのライブラリ変換結果データ追加に失敗しました"},
    {QELNC_IDS_BAD_FOLDER_ID, "The folder ID must be a number from 1 to 2147483647",
     "格納先IDの値の範囲は1から2147483647です"},
    {QELNC_IDS_BAD_LIBRARY, "The file name is invalid", "ファイル名が不正です"},
    {QELNC_IDS_BAD_THUMB_END, "The last thumbnail page must be from 1 to 65535",
     "サムネイル作成最終ページの範囲は1から65535です"},
    {QELNC_IDS_FOLDER_ID_USED, "The folder ID is already in use",
     "入力された格納先IDはすでに使用されています"},
    {QELNC_IDS_LOGON_CANCELLED, "The QX logon was cancelled", "QXログオン操作はキャンセルされました"},
    {QELNC_IDS_RESERVED_FOLDER, "The folder ID belongs to a system folder or another cabinet",
     "格納先IDはシステム格納先または他のキャビネットで使用されています"},
    {QELNC_IDS_BAD_THUMB_SCALE, "The thumbnail size must be 10, 25 or 50 percent",
     "サムネイルの縮小率は10、25、50のいずれかです"},
    {QELNC_IDS_BAD_MODES, "The data format is not one the cabinet offers",
     "データフォーマットが不正です"},
    {QELNC_IDS_TOO_MANY_LIBRARIES, "A folder holds at most four conversion libraries",
     "変換ライブラリは4つまでです"},
    {QELNC_IDS_NOT_WRITTEN, "The folder could not be written to the registry",
     "格納先をレジストリに書き込めませんでした"},
    {QELNC_IDS_FORMAT_MULTI, "TIFF (black-and-white / colour, multi-page)",
     "TIFF（白黒／カラー マルチページ）"},
    {QELNC_IDS_FORMAT_SINGLE, "TIFF / JPEG (black-and-white / colour, single page)",
     "TIFF／JPEG（白黒／カラー  シングルページ）"},
    {182, "1/10 of each side", "縦横1/10縮小"},
    {183, "1/4 of each side", "縦横1/4縮小"},
    {184, "1/2 of each side", "縦横1/2縮小"},
    {QELNC_IDS_SHEET_TITLE, "Folder settings", "格納先設定"},
    {QELNC_IDS_COL_INPUT, "Input document attribute", "入力ドキュメント属性"},
    {QELNC_IDS_COL_QX, "QX index class attribute", "QX索引クラス属性"},
    {QELNC_IDS_NO_CLASS, "Select an index class", "索引クラスを選択してください"},
    {QELNC_IDS_NO_QX_FOLDER, "Select an entry of the folder list",
     "フォルダーリストのエントリーを選択してください"},
    {QELNC_IDS_PER_PAGE_NOTICE,
     "\"One QX document per page\" was ticked.\nThe multi-page choice leaves the data formats.",
     "「ページ毎に別QXドキュメントを作成する」がチェックされました。\n「データフォーマット」からマルチ"
     "ページの選択肢がなくなります。"},
    {QELNC_IDS_PAGE_DESTINATION, "Destination", "格納先"},
    {QELNC_IDS_PAGE_DOCUMENT, "Document", "ドキュメント"},
    {QELNC_IDS_PAGE_THUMBNAILS, "Thumbnails", "サムネイル"},
    {QELNC_IDS_PAGE_LIBRARIES, "Conversion libraries", "変換ライブラリ"},
    {QELNC_IDS_LBL_FOLDER_ID, "Folder &ID:", "格納先ID(&I):"},
    {QELNC_IDS_LBL_FOLDER_NAME, "Folder &name:", "格納先名(&N):"},
    {QELNC_IDS_LBL_CLASS, "Index &class:", "索引クラス(&C):"},
    {QELNC_IDS_LBL_ITEM_ID, "Item ID:", "アイテムID:"},
    {QELNC_IDS_LBL_PER_PAGE, "One QX document per &page", "ページ毎に別QXドキュメントを作成する(&P)"},
    {QELNC_IDS_LBL_FORMAT, "Data &format:", "データフォーマット(&F):"},
    {QELNC_IDS_LBL_DOC_CLASS, "Document index &class:", "ドキュメント索引クラス(&C):"},
    {QELNC_IDS_LBL_THUMB_NONE, "&None", "作成しない(&N)"},
    {QELNC_IDS_LBL_THUMB_YES, "&Yes", "作成する(&Y)"},
    {QELNC_IDS_LBL_THUMB_SIZE, "&Size:", "サイズ(&S):"},
    {QELNC_IDS_LBL_THUMB_ALL, "&All pages", "全ページ(&A)"},
    {QELNC_IDS_LBL_THUMB_FIRST, "From the first page to page:", "先頭ページから:"},
    {QELNC_IDS_LBL_ADD, "&Add", "追加(&A)"},
    {QELNC_IDS_LBL_REMOVE, "&Remove", "削除(&R)"},
    {QELNC_IDS_LBL_MODIFY, "&Modify", "変更(&M)"},
    {QELNC_IDS_LBL_CANCEL, "Cancel", "キャンセル"},
    {QELNC_IDS_COL_FILE, "File name", "ファイル名"},
    {QELNC_IDS_COL_FORMAT, "Data format", "データ形式"},
    {QELNC_IDS_COL_PARAM, "Parameter", "パラメータ"},
    {163, "UNDEFINED", "UNDEFINED"},
    {164, "VSTRING", "VSTRING"},
    {165, "FSTRING", "FSTRING"},
    {166, "SHORT", "SHORT"},
    {167, "LONG", "LONG"},
    {168, "FLOAT", "FLOAT"},
    {169, "DECIMAL", "DECIMAL"},
    {170, "DATE", "DATE"},
    {171, "TIME", "TIME"},
    {172, "TIMESTAMP", "TIMESTAMP"},
    {QELNC_IDS_COL_ATTR, "Attribute", "属性名"},
    {QELNC_IDS_COL_TYPE, "Type", "タイプ"},
    {QELNC_IDS_COL_VALUE, "Value", "値"},
    {QELNC_IDS_DELETE_USED,
     "The QX folder you are deleting is used by folder ID %u\n(folder name %s).\nDelete it?",
     "削除しようとしているQXフォルダーは格納先ID：%u\n（格納先名：%s）で使用しています。\n本当に削除しますか？"},
    {QELNC_IDS_DELETE_ITEM, "You are deleting a QX folder.\nDelete it?",
     "QXフォルダーを削除しようとしています。\n本当に削除しますか？"},
    {QELNC_IDS_FOLDER_ATTRS, "QX folder attributes", "QXフォルダー属性"},
    {QELNC_IDS_REPO_6056,
     "KLV6056A: Library function error %u occurred. The SQL code or internal order code is %u. "
     "The system cannot convert the error into a folder manager return code.",
     "KLV6056A: ライブラリー関数エラー %u が起こりました。SQL コードまたは内部オーダー・コード "
     "%u です。システムはエラーをフォルダー・マネージャーの戻りコードに変換できません。"},
    {QELNC_IDS_REPO_6288,
     "KLV6288A: A library client call inside a folder manager function failed. ulExtRC=%u",
     "KLV6288A: フォルダー・マネージャー関数内のライブラリー・クライアント呼び出しが失敗しました。"
     "ulExtRC=%u"},
    {QELNC_IDS_OTHER_CABINET, "The other repository cabinet is registered too",
     "もう一方のQX・キャビネットも登録されています"},
};

// As a constexpr object the table is ready before any dynamic initialisation, so start-up code in
// other sources can already fetch texts from it.
constexpr qelres::Table kTable{kRows};

}  // namespace

// The reference stays valid for the whole run, since the table has static storage.
const qelres::Table& qelncStrings() { return kTable; }

namespace qelnc {

std::string text(int id) { return kTable.text(id); }

// Copies as much of the text as fits and always terminates it, provided there is a buffer of at
// least one byte. Bytes behind the terminator keep their old contents.
void copyCut(const std::string& text, char* buf, size_t size) {
  // A size of 0 must stop here: size - 1 would wrap round to the largest size_t and lift the limit
  // on the copy.
  if (buf == nullptr || size == 0) return;
  // One byte is kept back for the terminator, so a buffer of 6 takes at most 5 bytes of text. The
  // end is set from cut.size() because the cut may come out shorter than the limit.
  const std::string_view cut = qelres::cutUtf8(text, size - 1);
  std::memcpy(buf, cut.data(), cut.size());
  buf[cut.size()] = '\0';
}

// Returns buf when the code has a text here, otherwise nullptr with buf left untouched, so a
// caller can tell the two apart without looking into the buffer.
char* cabinetErrorText(int rc, char* buf, int size) {
  int id = 0;
  // The eleven codes map by offset, 2001 to +0 and 2011 to +10, so their string ids must stay in
  // one unbroken run in the same order as the codes.
  if (rc >= 2001 && rc <= 2011) id = QELNC_IDS_ERR_2001 + (rc - 2001);
  if (rc == 2012) id = QELNC_IDS_LOGON_CANCELLED;
  if (rc == 2013) id = QELNC_IDS_OTHER_CABINET;
  // id is still 0 for a code outside 2001 to 2013. The size is tested while it is signed, since a
  // negative value cast to size_t would pass as a huge buffer.
  if (id == 0 || buf == nullptr || size <= 0) return nullptr;
  copyCut(text(id), buf, static_cast<size_t>(size));
  return buf;
}

// Replaces %s, %u and %d with the arguments from left to right; the letter makes no difference, as
// numbers arrive already written as text. "Folder %u [%s]" with "7" and "a" gives "Folder 7 [a]".
// Inserted text is not scanned again, so a folder name that contains %s comes out unchanged.
std::string formatText(const std::string& fmt, const std::vector<std::string>& args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] == '%' && i + 1 < fmt.size()) {
      const char c = fmt[i + 1];
      if (c == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (c == 's' || c == 'u' || c == 'd') {
        // A placeholder without an argument becomes nothing, and surplus arguments are ignored.
        // next moves on either way.
        if (next < args.size()) out += args[next];
        ++next;
        ++i;
        continue;
      }
    }
    // A % at the very end or before some other letter is kept as it stands.
    out += fmt[i];
  }
  return out;
}

// Counts the arguments formatText would take from the same string, so the two must recognise the
// same letters.
int placeholders(const std::string& fmt) {
  int n = 0;
  // Written as i + 1 because size() - 1 would wrap round for an empty string.
  for (size_t i = 0; i + 1 < fmt.size(); ++i) {
    if (fmt[i] != '%') continue;
    const char c = fmt[i + 1];
    if (c == 's' || c == 'u' || c == 'd') ++n;
    // The character after a % is stepped over whatever it is. In "%%s" the second % is thus not
    // read as the start of a placeholder, and the count is 0.
    ++i;
  }
  return n;
}

}  // namespace qelnc
