// qelwmcpytxt.cpp - the transfer utility's strings.
#include "qelwmcpytxt.h"

namespace {

// Holds the messages as rows of id, English text and Japanese text, which callers look up by id.
// Many rows are fragments that the caller completes: the V1.1 import appends a colon, the path and
// the line number, so row 61274 becomes "Syntax error.:defs.txt:12" in the log. Rows such as 61373
// and 61385 likewise end where a name can follow. A "\r" inside a text is a line break for
// display; the trace turns it into a blank. An id must keep its meaning in both languages, because
// code refers to rows by bare number.
constexpr qelres::Row kRows[] = {
    {61273, "File open error.", "ファイルのオープンに失敗しました。"},
    {61274, "Syntax error.", "構文エラーです。"},
    {61275, "The FU Entry was not defined at previous section.",
     "FUエントリーが前のセクションで定義されていません。"},
    {61349, "Local", "Local"},
    {61360, "No comment", "コメントなし"},
    {61365,
     "Saving the transfer definitions failed; they are not saved.\r\rContinue saving the "
     "settings?",
     "読み込み定義の保存に失敗しました。読み込み定義は保存されません。\r\r設定の保存を続けますか？"},
    {61367, "The settings were saved.", "設定の保存が完了しました。"},
    {61369, "Saving the options failed. Saving the settings is stopped.",
     "環境設定の保存に失敗しました。設定の保存を中断します。"},
    {61368, "e", "e"},
    {61370,
     "The source given is already defined.\rReplace the existing definition?\r\rPress "
     "[Cancel] to stop reading the file.\r\r",
     "指定されている読み込み元は既に存在します。\r既存の情報に上書きして登録しますか？\r\r読み込みを"
     "中止する場合は、[キャンセル]を押して下さい。\r\r"},
    {61371,
     "Settings read error: saving the transfer definitions failed; they are saved only in part.",
     "環境設定の読み込みエラー：読み込み定義情報の保存時にエラーが発生しました。読み込み定義の保存は"
     "不完全なまま中断します。"},
    {61372, "The settings were read.", "設定の読み込みが完了しました。"},
    {61373, "Settings read error: check the settings of this section. Section name ",
     "環境設定の読み込みエラー：次のセクションの設定内容を確認して下さい。 セクション名 "},
    {61374, "Settings read error: reading the settings failed. Check the file's contents.",
     "環境設定の読み込みエラー：設定情報の読み込みでエラーが発生しました。ファイル内容を確認して"
     "下さい。"},
    {61375, "The file was not found.", "指定されたファイルが見つかりません。"},
    {61376,
     "Settings read error: the transfer interval is out of range. The current value is kept.",
     "環境設定の読み込みエラー：読み込み間隔の設定値が制限を越えています。現在の設定値を使用します。"},
    {61377, "Settings read error: the time-out is out of range. The current value is kept.",
     "環境設定の読み込みエラー：最大待ち時間の設定値が制限を越えています。現在の設定値を使用します。"},
    {61378,
     "Settings read error: the most log rows is out of range. The current value is kept.",
     "環境設定の読み込みエラー：ログの最大行数の設定値が制限を越えています。現在の設定値を使用します。"},
    {61384,
     "Settings read error: the file is not a settings file of the document transfer utility.",
     "環境設定の読み込みエラー：指定された設定情報ファイルは、文書読み込みユーティリティーのもの"
     "ではありません。"},
    {61385, "Section:", "ｾｸｼｮﾝ名:"},
    {61386, "Source:", "読み込み元:"},
    {61387, "Host:", "ﾎｽﾄ名:"},
    {61388, "Folder:", "ﾌｫﾙﾀﾞｰ:"},
    {61390, "A destination of 30000 to 30002 is refused", "30000から30002の書き込み先は使用できません"},
    {61391, "A stored list could not be read and is not written back",
     "読み込めなかった設定は書き戻しません"},
    {61392, "The stored password could not be decrypted", "保存されたパスワードを復号できません"},
    {61393, "Writing the settings to the registry failed", "設定のレジストリーへの書き込みに失敗しました"},
};

}  // namespace

// A const object at namespace scope is local to its file unless declared extern first. The
// declaration in the included header therefore has to stay, or the files that use the table would
// not link.
const qelres::Table kQelwmcpyStrings{kRows};
