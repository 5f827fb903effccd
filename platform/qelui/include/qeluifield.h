// qeluifield.h - what every window of the system does with its text fields. Call from the
// thread that owns the windows.
#pragma once

class QLineEdit;

namespace qelui {

// How many characters of a path, an owner or a comment a field shows whole.
inline constexpr int kWideFieldChars = 60;

// Makes the field wide enough to show chars characters of a typical path, owner or comment
// whole in its own font; the window can still be widened beyond that.
void fitWide(QLineEdit* field, int chars = kWideFieldChars);

}  // namespace qelui
