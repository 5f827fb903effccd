// qeluishot.h - test support: a picture of a window, so whoever works on it can look at it.
#pragma once

#include <string>

class QWidget;

namespace qelui {

// Grabs the shown window (offscreen or not) and writes it as PNG to
// <QEL_TEST_TMP>/shots/<name>.png (the system's temporary directory without QEL_TEST_TMP).
// Returns the file's path, or "" when the picture could not be written.
std::string shot(QWidget* window, const std::string& name);

}  // namespace qelui
