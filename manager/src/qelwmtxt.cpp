// qelwmtxt.cpp - the document manager's texts. Menu texts carry the id of their command (or of
// their pop-up); the Japanese and English menus are built from them in their own layouts.
#include "qelwmtxt.h"

namespace {

// Pairs each text id with its English and its Japanese wording, in that order, and hands the rows
// out as one table that the rest of the manager sees through the header. A row is found by its id,
// so a changed id must change wherever it is used. The rows are not in ascending order, as 1000
// stands before 343. The letter after & is the menu's access key and can differ by language: 507
// has C in English and O in Japanese, so check both columns for clashes.
constexpr qelres::Row kRows[] = {
    {1000, "Pellum Document Manager", "Quarrix Varnok"},
    {343, "Saving the log file failed\nThere is no free disk space",
     "ログファイルの保存に失敗しました\nディスクに空きスペースがありません"},
    {346, "Error", "エラー"},
    {350, "Arial", "ＭＳＰゴシック"},
    {410, "Do you want to stop Document manager?", "Quarrix Varnok を終了してよろしいですか？"},
    {420, "Cabinet Program List", "Cabinet Program List"},
    {421, "Title", "Title"},
    {422, "File Name", "File Name"},
    {423, "Comment", "Comment"},
    {424, "Folder List", "Folder List"},
    {425, "Folder ID", "Folder ID"},
    {426, "Owner Name", "Owner Name"},
    {427, "Comment", "Comment"},
    {432, "Clear Log", "Clear Log"},
    {433, "Delete all log record\nOK ?", "Delete all log record\nOK ?"},
    {440, "Process started", "Process started"},
    {441, "Process start failed", "Process start failed"},
    {442, "Process stopped", "Process stopped"},
    {443, "The start was cancelled", "処理の開始はキャンセルされました"},
    {451, "Log files (*.log *.txt);;All files (*)", "ﾛｸﾞﾌｧｲﾙ (*.log *.txt);;全てのﾌｧｲﾙ (*)"},
    // Menu 1000.
    {501, "Run(&R)", "実行(&R)"},
    {502, "Start(&S)", "開始(&S)"},
    {503, "Pause(&P)", "停止(&P)"},
    {504, "Shutdown(&D)", "強制停止(&D)"},
    {506, "Exit(&X)", "終了(&X)"},
    {507, "Setup(&C)", "ｵﾌﾟｼｮﾝ(&O)"},
    {508, "Option(&O)", "環境設定(&E)"},
    {509, "Log(&L)", "ﾛｸﾞ(&L)"},
    {510, "Trace(&T)", "ﾄﾚｰｽ(&T)"},
    {511, "On", "On"},
    {512, "Off", "Off"},
    {513, "On", "On"},
    {514, "Off", "Off"},
    {515, "Trace Level", "Trace Level"},
    {516, "Help(&H)", "ﾍﾙﾌﾟ(&H)"},
    {517, "Product Information(&I)", "製品情報(&I)"},
    {518, "Edit(&E)", "編集(&E)"},
    {519, "Save into a file(&V)", "ﾛｸﾞの保存(&V)"},
    {520, "Clear(&A)", "ﾛｸﾞのｸﾘｱ(&A)"},
    {523, "Refresh", "最新情報に更新"},
    {524, "Cabinets(&B)", "格納先登録(&C)"},
    {528, "Save settings", "設定情報の保存"},
    {529, "Load settings", "設定情報の読み込み"},
    {531, "Help", "ﾍﾙﾌﾟ"},
    // Dialog 6000.
    {6000, "Folder ID Error", "フォルダーの重複"},
    {6002, "Invalid folder ID is found.", "フォルダーIDが重複しています"},
    {6003, "You can not use following folders", "以下のフォルダーは使用できません"},
    {6004, "Continue?", "続行しますか？"},
    // Our own texts.
    {7000, "The password is not sent: ", "パスワードは送信されません: "},
};

}  // namespace

// The header's extern declaration gives this const object external linkage; without that include
// it would be private to this source. kRows has static storage and is constexpr, so the rows exist
// before the table is built.
const qelres::Table kQelwmStrings{kRows};
