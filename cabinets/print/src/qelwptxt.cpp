// qelwptxt.cpp - the print cabinet's strings in English and Japanese.
#include "qelwptxt.h"

namespace {

// Pairs each string id with its English and Japanese text, and answers lookups through a single
// table that qelwpStrings() shares and text() reads in the current language. text() takes no
// arguments, so placeholders such as %u[%s] come back as they stand and are the caller's to fill
// in. The ids from 140 on have no names of their own, only the base QELWP_IDS_DLG, so 148 is the
// base plus 8 and renumbering a row changes which label that id gives.
constexpr qelres::Row kRows[] = {
    {QELWP_IDS_INPUT_ERROR, "Input Error", "入力エラー"},
    {QELWP_IDS_BAD_FOLDER_ID, "Folder ID is invalid",
     "印刷先IDに 1～4294967295 の値を指定してください。"},
    {QELWP_IDS_NO_PRINTER, "Printer is not selected", "プリンターを選択して下さい"},
    {QELWP_IDS_TITLE, "Print Cabinet", "プリント・キャビネット"},
    {QELWP_IDS_DUPLICATE_TITLE, "Printer duplicate", "プリンター登録重複"},
    {QELWP_IDS_DUPLICATE_TEXT, "Printer %u[%s] is already registered.\nOverwrite?",
     "プリンター %u[%s] は既に登録されています。\n上書きしますか？"},
    {QELWP_IDS_DUPLICATE_ID, "Folder ID dupulicate", "印刷先IDが重複しています。変更してください。"},
    {QELWP_IDS_COL_ID, "Folder ID", "印刷先ID"},
    {QELWP_IDS_COL_NAME, "Comment", "印刷先名"},
    {QELWP_IDS_COL_PRINTER, "Printer", "ﾌﾟﾘﾝﾀｰ"},
    {QELWP_IDS_COL_PAPER, "Paper Size", "用紙ｻｲｽﾞ"},
    {QELWP_IDS_COL_QUALITY, "Resolution", "印刷解像度"},
    {QELWP_IDS_DELETE_TITLE, "Folder Delete", "プリンター削除"},
    {QELWP_IDS_DELETE_TEXT, "Delete folder %s \nOK?",
     "プリンター %s[%s] の登録を削除します\nよろしいですか？"},
    {QELWP_IDS_NO_PAPER_SIZE, "Select at least one paper size",
     "用紙サイズを一つ以上選択して下さい"},
    {140, "Print Cabinet Configuration", "プリント・キャビネット設定"},
    {141, "Add", "追加"},
    {142, "Delete", "削除"},
    {143, "Modify", "変更"},
    {144, "OK", "OK"},
    {145, "Cancel", "キャンセル"},
    {146, "Print Folder Configuration", "印刷先設定"},
    {147, "Owner", "所有者"},
    {148, "Printer", "プリンター"},
    {149, "Property", "プロパティ"},
    {150, "Fit to paper size", "用紙サイズに合わせる"},
    {151, "Original size", "原寸"},
    {152, "Auto select paper size", "用紙サイズを自動選択する"},
    {153, "Paper sizes", "用紙サイズ"},
    {154, "Printer Properties", "プリンターのプロパティ"},
    {155, "Paper", "用紙"},
    {156, "Orientation", "印刷の向き"},
    {157, "Portrait", "縦"},
    {158, "Landscape", "横"},
    {159, "Copies", "部数"},
    {160, "Printer default", "プリンターの既定値"},
    {161, "Print style", "印刷スタイル"},
};

// kRows is constant data and so is ready whenever this table is constructed.
const qelres::Table kStrings{kRows};

}  // namespace

// The reference stays valid for the rest of the program, since the table has static storage.
const qelres::Table& qelwpStrings() { return kStrings; }

namespace qelwp {
std::string text(int id) { return qelwpStrings().text(id); }
}  // namespace qelwp
