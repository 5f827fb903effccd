// qelwqtxt.cpp - the file cabinet's strings in English and Japanese.
#include "qelwqtxt.h"

namespace {

constexpr qelres::Row kRows[] = {
    {QELWQ_IDS_TITLE, "File Cabinet", "ファイル・キャビネット"},
    {QELWQ_IDS_RECEIPT, "New document", "新しい文書が届いています[%s]"},
};

const qelres::Table kStrings{kRows};

}  // namespace

const qelres::Table& qelwqStrings() { return kStrings; }
