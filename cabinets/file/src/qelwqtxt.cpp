// qelwqtxt.cpp - the file cabinet's strings in English and Japanese.
#include "qelwqtxt.h"

namespace {

constexpr qelres::Row kRows[] = {
    {QELWQ_IDS_TITLE, "File Cabinet", "ファイル・キャビネット"},
};

const qelres::Table kStrings{kRows};

}  // namespace

const qelres::Table& qelwqStrings() { return kStrings; }
