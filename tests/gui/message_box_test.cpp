// The Qt face's message boxes: icon, caption, texts, one OK button, the detail behind
// "Show Details...".
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>

#include "gui/box_watcher.h"
#include "gui/form_view.h"
#include "gui/qt_translations.h"
#include "support/window_texts.h"

namespace {

struct BoxCase {
  tarnock::face::Box box;  // texts in Windows-1252, as the run hands them over
  QMessageBox::Icon icon;
  QString shownText;
  QString shownDetail;
};

TEST(MessageBox, ShowsTheTextConvertedWithOneOkButton) {
  const BoxCase cases[] = {
      {{tarnock::face::BoxIcon::Information, "Information", "Flash was successful", ""},
       QMessageBox::Information,
       "Flash was successful",
       ""},
      {{tarnock::face::BoxIcon::Error, "Error",
        "Tarnock (00204): Device does not support this flash file.\r\nPlease contact your dealer!",
        "[01] adapter too old\n[02] no answer\n"},
       QMessageBox::Critical,
       "Tarnock (00204): Device does not support this flash file.\nPlease contact your dealer!",
       "[01] adapter too old\n[02] no answer\n"},
      {{tarnock::face::BoxIcon::Error, "Error",
        "TSyncSer32 (#0100): Fehler beim \xD6"
        "ffnen <Port>",
        ""},
       QMessageBox::Critical,
       QString::fromUtf8("TSyncSer32 (#0100): Fehler beim \xC3\x96"
                         "ffnen <Port>"),
       ""},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.box.text);
    int shown = 0;
    tarnock::gui::BoxWatcher watcher([&](QMessageBox& box) {
      ++shown;
      EXPECT_EQ(box.icon(), c.icon);
      EXPECT_EQ(box.windowTitle(), QString::fromStdString(c.box.caption));
      EXPECT_EQ(box.text(), c.shownText);
      EXPECT_EQ(box.textFormat(), Qt::PlainText);
      EXPECT_EQ(box.detailedText(), c.shownDetail);
      EXPECT_EQ(box.standardButtons(), QMessageBox::Ok);
    });
    tarnock::gui::ShowBox(nullptr, c.box);
    EXPECT_EQ(shown, 1);
  }
}

// Qt's own texts on a box come from Qt's translations in the program's language; the box's
// caption, text and detail come translated from the face controller.
TEST(MessageBox, QtsOwnTextsSpeakTheProgramsLanguage) {
  const struct {
    tarnock::Language language;
    QString details;  // the button that shows the detail
  } cases[] = {
      {tarnock::Language::English, "Show Details..."},
      {tarnock::Language::German, "Details einblenden..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.details.toStdString());
    const tarnock::test::InLanguage language(c.language);
    const tarnock::gui::QtTranslations translations;
    QStringList buttons;
    tarnock::gui::BoxWatcher watcher([&](QMessageBox& box) {
      for (const QAbstractButton* button : box.findChildren<QAbstractButton*>()) {
        if (button->isVisible()) buttons << button->text();
      }
    });
    tarnock::gui::ShowBox(nullptr, {tarnock::face::BoxIcon::Error, "Fehler", "Text", "Detail"});
    QStringList expected{c.details, "OK"};
    expected.sort();
    buttons.sort();
    EXPECT_EQ(buttons, expected);
  }
}

}  // namespace
