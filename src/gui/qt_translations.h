// Qt's own texts (a message box's buttons, "Show Details...") in the program's language, from
// the translations the system's Qt brings, for as long as this object lives.
#pragma once

#include <QTranslator>

namespace tarnock::gui {

class QtTranslations {
 public:
  // Installs Qt's translations into the QCoreApplication, which must exist, for the language
  // CurrentLanguage() gives now; English needs none. Without the system's translations Qt
  // speaks English.
  QtTranslations();
  ~QtTranslations();
  QtTranslations(const QtTranslations&) = delete;
  QtTranslations& operator=(const QtTranslations&) = delete;

 private:
  QTranslator translator_;
  bool installed_ = false;
};

}  // namespace tarnock::gui
