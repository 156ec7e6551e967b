#include "qt/vestrel_application.h"

#include <cstdio>
#include <exception>

#include <QLibraryInfo>

#include "qt/error_box.h"
#include "qt/operator_dialogs.h"
#include "version.h"

namespace vestrel::qt {

namespace {

// Qt's Russian catalogue: where Qt keeps its translations (Debian's
// qt6-translations-l10n), else beside the program (a bundled installation).
bool LoadQtRussian(QTranslator& translator) {
  const QString name = QStringLiteral("qtbase_ru");
  return translator.load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
         translator.load(name, QCoreApplication::applicationDirPath() + QStringLiteral("/translations"));
}

}  // namespace

VestrelApplication::VestrelApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // No display name: Qt would append it to every window's caption
  // ("О программе — Vestrel").
  setApplicationName(QStringLiteral("vestrel"));
  setApplicationVersion(QStringLiteral(VESTREL_VERSION_SHORT));
  if (!LoadQtRussian(qtTranslator_) || !installTranslator(&qtTranslator_))
    std::fprintf(stderr, "vestrel: Qt's Russian translation (qtbase_ru.qm) not found; Qt's dialogs stay in English\n");
}

bool VestrelApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    Report(QString::fromUtf8(e.what()));
  } catch (...) {
    Report(QStringLiteral("Неизвестная ошибка"));
  }
  return false;
}

void VestrelApplication::Report(const QString& text) {
  if (dialogs_ == nullptr) return;
  ShowErrorBox(*dialogs_, activeWindow(), text);
}

}  // namespace vestrel::qt
