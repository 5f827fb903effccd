// qelwqbox.cpp - the message helper's texts and presenter switch.
#include "qelwqbox.h"

#include <atomic>

namespace qelwq {

namespace {

// Null stands for the Qt default, which is picked at each call rather than stored here. The
// atomics let a presenter be replaced while another thread is showing a box.
std::atomic<MessagePresenter> g_presenter{nullptr};
std::atomic<QuestionPresenter> g_question{nullptr};

std::string loadCut(const qelres::Table& table, int id, int maxBytes) {
  // One byte more than the limit leaves room for the terminator; the resize below drops it and the
  // unused tail, and a count of 0 or less gives an empty string.
  std::string buf(static_cast<size_t>(maxBytes) + 1, '\0');
  const int n = table.load(id, buf.data(), maxBytes + 1);
  buf.resize(static_cast<size_t>(n > 0 ? n : 0));
  return buf;
}

}  // namespace

void setMessagePresenter(MessagePresenter presenter) { g_presenter.store(presenter); }

void setQuestionPresenter(QuestionPresenter presenter) { g_question.store(presenter); }

std::string cutUtf8(std::string text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // text[n] is the first byte to be dropped. While it is a continuation byte the cut would split a
  // character, so n moves back: bytes 61 C3 A9 with a limit of 2 become just 61.
  size_t n = maxBytes;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
  return text;
}

int showMessageText(const std::string& title, const std::string& text, intptr_t owner) {
  // Loaded once, so the null test and the call see the same pointer even if it is replaced in
  // between.
  MessagePresenter p = g_presenter.load();
  if (p == nullptr) p = showQtWarning;
  return p(owner, cutUtf8(title, kMessageTitleMax), cutUtf8(text, kMessageListMax));
}

int askQuestion(const std::string& title, const std::string& text, intptr_t owner) {
  QuestionPresenter p = g_question.load();
  if (p == nullptr) p = askQtQuestion;
  return p(owner, cutUtf8(title, kMessageTitleMax), cutUtf8(text, kMessageTextMax));
}

std::string messageTitle(const qelres::Table& table, int titleId) {
  return loadCut(table, titleId, kMessageTitleMax);
}

std::string messageText(const qelres::Table& table, int textId) {
  return loadCut(table, textId, kMessageTextMax);
}

int showMessage(const qelres::Table& table, int titleId, int textId, intptr_t owner) {
  MessagePresenter p = g_presenter.load();
  if (p == nullptr) p = showQtWarning;
  return p(owner, messageTitle(table, titleId), messageText(table, textId));
}

}  // namespace qelwq
