// Tests of what every window shares: Japanese texts have glyphs, and wide fields show their
// values whole.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

#include "qeluifield.h"
#include "qeluishot.h"

namespace {

// A missing glyph appears as an empty box and raises no error, so the fonts are asked directly for
// each character of some real texts.
TEST(Windows, JapaneseTextsHaveGlyphsInAFontTheWindowsCanUse) {
  const QStringList families = QFontDatabase::families(QFontDatabase::Japanese);
  ASSERT_FALSE(families.isEmpty()) << "no font with Japanese glyphs is installed";
  // Texts of the string tables: a registry failure, a menu, a message.
  const QString texts[] = {QString::fromUtf8("レジストリの書き込みに失敗しました"),
                           QString::fromUtf8("システムフォルダ設定"),
                           QString::fromUtf8("文書管理"), QString::fromUtf8("参照(B)...")};
  bool covered = false;
  for (const QString& family : families) {
    const QFontMetrics fm{QFont(family)};
    // This starts afresh for each family, because one family has to hold every character; two
    // fonts that cover half each do not count.
    bool all = true;
    // toUcs4 gives whole code points, so a character outside the 16-bit range is looked up as one,
    // not as two halves.
    for (const QString& t : texts)
      for (const uint ch : t.toUcs4()) all = all && fm.inFontUcs4(ch);
    covered = covered || all;
  }
  EXPECT_TRUE(covered) << "no Japanese font holds every character of the texts";
}

TEST(Windows, AWideFieldShowsASixtyCharacterPathWhole) {
  const QString paths[] = {
      QStringLiteral("/srv/quarrix-varnok/documents/incoming/floor-2/scanner-04/ab"),
      QStringLiteral("/home/operator/Documents/Quarrix Varnok/Error Documents/2026"),
      QString::fromUtf8("/home/operator/文書/受信/2026-12/scanner-floor-2/batch-0042/abcd"),
  };
  for (const QString& path : paths) {
    // The length has to match kWideFieldChars, the default that fitWide uses below, so an edited
    // path must keep exactly 60 characters; a Japanese character counts as one.
    ASSERT_EQ(path.size(), 60) << path.toStdString();
    QWidget window;
    auto* field = new QLineEdit(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(field);
    // fitWide works from the font and the count alone, so it can run before the text is set. It
    // reserves 60 + 60 / 10 = 66 widths of 'n'.
    qelui::fitWide(field);
    field->setText(path);
    // Showing the window runs the layout, which gives the field its real width; before that,
    // width() says nothing about the result.
    window.show();
    const QMargins m = field->textMargins();
    // The need is measured from the actual path, so the check does not repeat the estimate it is
    // testing.
    const int needed = field->fontMetrics().horizontalAdvance(path) + m.left() + m.right() + 4;
    EXPECT_GE(field->width(), needed) << path.toStdString();
  }
}

TEST(Windows, APictureOfAWindowIsWritten) {
  QWidget window;
  auto* field = new QLineEdit(&window);
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(field);
  field->setText(QString::fromUtf8("文書管理 document manager"));
  window.show();
  const std::string path = qelui::shot(&window, "field");
  ASSERT_FALSE(path.empty());
  // Loading the file again shows that a readable picture was written, and the size shows that it
  // covers the whole window.
  QImage image(QString::fromStdString(path));
  EXPECT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), window.grab().size());
}

}  // namespace

// The application lives on main's stack for the whole run, as a program's does.
int main(int argc, char** argv) {
  // Without a display the offscreen platform still lets windows be shown and grabbed; a platform
  // chosen from outside is kept. This has to come before the application object, which reads the
  // variable when it is constructed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
