// qelwqbox.h - a warning message box from a cabinet's string table.
//
// The texts are built here (Qt-free); a presenter shows them. The default presenter is a modal
// Qt warning box with an OK button, shown only on the thread of the process's QApplication (a
// cabinet loaded by a program without windows, or called from another thread, traces the text
// instead). Tests replace the presenter.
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

// Hands a title and a text the caller built (from its string table) to the presenter, cut as
// showMessage cuts them except that the text may hold up to kMessageListMax bytes (a list of
// folders). Returns the presenter's answer.
inline constexpr int kMessageListMax = 4095;
int showMessageText(const std::string& title, const std::string& text, intptr_t owner);

// A question with OK and Cancel (warning icon): 1 for OK, 0 for Cancel or when none could be
// shown. The default is a task-modal Qt box, shown only on the thread of the process's
// QApplication; anywhere else the question is traced and answered 0 (nothing is overwritten
// without an operator). Tests replace it.
using QuestionPresenter = int (*)(intptr_t owner, const std::string& title,
                                  const std::string& text);
void setQuestionPresenter(QuestionPresenter presenter);
int askQuestion(const std::string& title, const std::string& text, intptr_t owner);

// The default presenters.
int showQtWarning(intptr_t owner, const std::string& title, const std::string& text);
int askQtQuestion(intptr_t owner, const std::string& title, const std::string& text);

// Cuts text to at most maxBytes, never inside a UTF-8 character.
std::string cutUtf8(std::string text, size_t maxBytes);

}  // namespace qelwq
