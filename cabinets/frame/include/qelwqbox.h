// qelwqbox.h - a warning message box from a cabinet's string table.
//
// The texts are built here (Qt-free); a presenter shows them. The default presenter is a modal
// Qt warning box with an OK button, shown only when the process has a QApplication (a cabinet
// loaded by a program without windows traces the text instead). Tests replace the presenter.
// Call from the thread that owns the windows.
#pragma once

#include <cstdint>
#include <string>

#include "qelres.h"

namespace qelwq {

// Longest title and text, in bytes, cut before a UTF-8 character that does not fit.
inline constexpr int kMessageTitleMax = 63;
inline constexpr int kMessageTextMax = 255;

// Shows a warning box with OK; returns the box's answer (1 for OK, 0 when none was shown).
using MessagePresenter = int (*)(intptr_t owner, const std::string& title,
                                 const std::string& text);

// Replaces the presenter; null restores the default.
void setMessagePresenter(MessagePresenter presenter);

// The title (at most 63 bytes) and text (at most 255 bytes) of the two string ids.
std::string messageTitle(const qelres::Table& table, int titleId);
std::string messageText(const qelres::Table& table, int textId);

// Loads both strings and hands them to the presenter; returns its answer.
int showMessage(const qelres::Table& table, int titleId, int textId, intptr_t owner);

// The default presenter.
int showQtWarning(intptr_t owner, const std::string& title, const std::string& text);

}  // namespace qelwq
