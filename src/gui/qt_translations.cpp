#include "gui/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

#include "common/translate.h"

namespace tarnock::gui {
namespace {

// The name of Qt's catalog of its own widgets' texts in `language`; empty for English.
QString QtCatalog(Language language) {
  switch (language) {
    case Language::German:
      return "qtbase_de";
    case Language::English:
      break;
  }
  return {};
}

}  // namespace

QtTranslations::QtTranslations() {
  const QString catalog = QtCatalog(CurrentLanguage());
  installed_ = !catalog.isEmpty() &&
               translator_.load(catalog, QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
               QCoreApplication::installTranslator(&translator_);
}

QtTranslations::~QtTranslations() {
  if (installed_) QCoreApplication::removeTranslator(&translator_);
}

}  // namespace tarnock::gui
