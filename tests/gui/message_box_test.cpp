// The Qt application seam's message boxes: icon, caption, texts, one OK button.
#include <gtest/gtest.h>

#include <QMessageBox>

#include "gui/box_watcher.h"
#include "gui/qt_application.h"

namespace {

struct BoxCase {
  vcl::TMsgDlgType type;
  std::string text;  // Windows-1252, as the run hands it over
  std::string detail;
  QMessageBox::Icon icon;
  QString caption;
  QString shownText;
  QString shownDetail;
};

TEST(MessageBox, ShowsTheTextConvertedWithOneOkButton) {
  const BoxCase cases[] = {
      {vcl::TMsgDlgType::mtInformation, "Flash was successful", "", QMessageBox::Information,
       "Information", "Flash was successful", ""},
      {vcl::TMsgDlgType::mtError,
       "Tarnock (00204): Device does not support this flash file.\r\nPlease contact your dealer!",
       "[01] adapter too old\n[02] no answer\n", QMessageBox::Critical, "Error",
       "Tarnock (00204): Device does not support this flash file.\nPlease contact your dealer!",
       "[01] adapter too old\n[02] no answer\n"},
      {vcl::TMsgDlgType::mtError,
       "TSyncSer32 (#0100): Fehler beim \xD6"
       "ffnen <Port>",
       "", QMessageBox::Critical, "Error",
       QString::fromUtf8("TSyncSer32 (#0100): Fehler beim \xC3\x96"
                         "ffnen <Port>"),
       ""},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.text);
    tarnock::gui::QtApplication app;
    int shown = 0;
    tarnock::gui::BoxWatcher watcher([&](QMessageBox& box) {
      ++shown;
      EXPECT_EQ(box.icon(), c.icon);
      EXPECT_EQ(box.windowTitle(), c.caption);
      EXPECT_EQ(box.text(), c.shownText);
      EXPECT_EQ(box.textFormat(), Qt::PlainText);
      EXPECT_EQ(box.detailedText(), c.shownDetail);
      EXPECT_EQ(box.standardButtons(), QMessageBox::Ok);
    });
    app.MessageDlg(c.type, c.text, c.detail);
    EXPECT_EQ(shown, 1);
  }
}

}  // namespace
