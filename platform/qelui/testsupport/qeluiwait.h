// qeluiwait.h - test support: finding the windows a call under test shows, and acting on them
// from the running event loop (a modal dialog's exec() keeps the test's own code waiting).
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace qelui {

// The visible top-level widget of type T (with that object name, when one is given), or null.
template <class T>
T* topLevel(const char* objectName = nullptr) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* t = qobject_cast<T*>(w);
    if (t != nullptr && t->isVisible() && (objectName == nullptr || t->objectName() == objectName))
      return t;
  }
  return nullptr;
}

// Runs step every 10 ms from the event loop until it answers true (the widget it waits for was
// there), at most triesLeft more times.
inline void whenShown(std::function<bool()> step, int triesLeft = 300) {
  QTimer::singleShot(10, [step, triesLeft] {
    if (!step() && triesLeft > 0) whenShown(step, triesLeft - 1);
  });
}

}  // namespace qelui
