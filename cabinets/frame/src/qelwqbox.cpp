// qelwqbox.cpp - the message helper's texts and presenter switch.
#include "qelwqbox.h"

#include <atomic>

namespace qelwq {

namespace {

std::atomic<MessagePresenter> g_presenter{nullptr};

std::string loadCut(const qelres::Table& table, int id, int maxBytes) {
  std::string buf(static_cast<size_t>(maxBytes) + 1, '\0');
  const int n = table.load(id, buf.data(), maxBytes + 1);
  buf.resize(static_cast<size_t>(n > 0 ? n : 0));
  return buf;
}

}  // namespace

void setMessagePresenter(MessagePresenter presenter) { g_presenter.store(presenter); }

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
