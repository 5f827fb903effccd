// qelnqxtxt.cpp - the version-8 repository cabinet's own strings.
#include "qelnqxtxt.h"

#include "qelnctxt.h"

namespace {

// Holds the cabinet's own texts in English and Japanese and answers for one id at a time. Each row
// gives an id, the English text and the Japanese text, and the rows form one constant table. A
// caller can take that table whole through qelnqxStrings, or ask for a single text through
// qelnqx::text, which turns to the shared strings for ids without a row here. The %s in the range
// message stands in both languages and must stay in both, since the type's name goes there.
constexpr qelres::Row kRows[] = {
    {QELNQX_IDS_RANGE, "The value is out of the range of type %s or holds a character it cannot take",
     "%s型の数値の範囲を超えているか、入力可能な文字ではありません"},
    {QELNQX_IDS_NO_ITEM_TYPE, "Select an item type", "項目タイプを選択してください"},
    {QELNQX_IDS_DELETE_FILED,
     "You are deleting a QX folder that documents are filed in.\nDelete it?",
     "文書が関連付けられたQXフォルダーを削除しようとしています。\n本当に削除しますか？"},
    {QELNQX_IDS_REQUIRED_DEFAULT, "Give every required attribute a default value",
     "必須の属性にはデフォルト値を設定してください"},
    {QELNQX_IDS_DOCUMENT_FIRST, "Complete the document page", "ドキュメントの設定を行ってください"},
    {QELNQX_IDS_NO_DOC_ITEM_TYPE, "Select the document's item type",
     "ドキュメントの項目タイプを指定してください"},
    {QELNQX_IDS_EXTENSION_RANGE, "The number of extension attributes must be from 0 to 64",
     "追加できる属性の数は0～64までです"},
    {QELNQX_IDS_TYPE_DOUBLE, "DOUBLE", "DOUBLE"},
    {QELNQX_IDS_COL_ATTR, "Attribute", "属性名"},
    {QELNQX_IDS_COL_TYPE, "Type", "タイプ"},
    {QELNQX_IDS_COL_VALUE, "Value", "値"},
    {QELNQX_IDS_COL_REQUIRED, "Required", "必須"},
    {QELNQX_IDS_COL_DEFAULT, "Default value", "デフォルト値"},
    {QELNQX_IDS_REQUIRED_MARK, "○", "○"},
    {QELNQX_IDS_COL_TEXT, "Text search", "テキスト検索"},
    {QELNQX_IDS_TEXT_MARK, "Yes", "可能"},
    {QELNQX_IDS_TITLE, "QX Cabinet (version 8)", "QX・キャビネット（V8）"},
    {QELNQX_IDS_LOGON_TITLE, "QX logon", "QXログオン"},
    {QELNQX_IDS_COL_MIME, "Data format", "データ形式"},
    {QELNQX_IDS_LBL_ITEM_TYPE, "&Item type:", "項目タイプ(&I):"},
    {QELNQX_IDS_LBL_DOC_ITEM_TYPE, "QX &item type:", "QX項目タイプ(&I):"},
    {QELNQX_IDS_LBL_EXTEND, "&Extend input attributes...", "入力属性拡張(&E)"},
    {QELNQX_IDS_LBL_DEFAULTS, "Edit default &values...", "デフォルト値の編集(&M)"},
    {QELNQX_IDS_COL_QX_ATTR, "QX item type attribute", "QX項目タイプ属性"},
    {QELNQX_IDS_EXTENSION_TITLE, "Document attribute extension", "ドキュメント属性拡張設定"},
    {QELNQX_IDS_TEXT_SEARCH, "Allow &text search", "テキスト検索を可能にする(&T)"},
};

constexpr qelres::Table kTable{kRows};

}  // namespace

const qelres::Table& qelnqxStrings() { return kTable; }

namespace qelnqx {

std::string text(int id) {
  // The has() test decides which table answers: 600 has a row here, while a QELNC_IDS_ id without
  // one goes on to qelnc::text. An id present in both would be answered here and hide the shared
  // text.
  return kTable.has(id) ? kTable.text(id) : qelnc::text(id);
}

}  // namespace qelnqx
