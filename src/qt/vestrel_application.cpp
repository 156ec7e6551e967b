#include "qt/vestrel_application.h"

#include <QLibraryInfo>
#include <QLocale>
#include <clocale>
#include <cstdio>
#include <exception>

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

// Qt's file dialogs write sizes and dates in the words of the system's
// locale ("8 bytes"), which Qt takes from the environment once, when the
// application starts: messages, numbers and dates are asked for in Russian,
// whatever the desktop's language. What LC_ALL chose stays with LANG for the other
// categories. Returns `argc` (called before QApplication is built).
int& RussianNumbersAndDates(int& argc) {
  const QByteArray all = qgetenv("LC_ALL");
  if (!all.isEmpty()) {
    qputenv("LANG", all);
    qunsetenv("LC_ALL");
  }
  for (const char* category : {"LC_MESSAGES", "LC_NUMERIC", "LC_TIME"}) qputenv(category, "ru_RU.UTF-8");
  qputenv("LANGUAGE", "ru");
  return argc;
}

}  // namespace

VestrelApplication::VestrelApplication(int& argc, char** argv) : QApplication(RussianNumbersAndDates(argc), argv) {
  // QApplication set the C library's locale from the environment, which
  // fails whole where the C library has no Russian locale. The characters
  // (window captions go to the X server in their encoding) and the rest come
  // from the desktop's settings; messages, numbers and dates stay plain.
  for (const int category : {LC_CTYPE, LC_COLLATE, LC_MONETARY}) std::setlocale(category, "");
  for (const int category : {LC_MESSAGES, LC_NUMERIC, LC_TIME}) std::setlocale(category, "C");
  // No display name: Qt would append it to every window's caption
  // ("О программе — Vestrel").
  setApplicationName(QStringLiteral("vestrel"));
  setApplicationVersion(QStringLiteral(VESTREL_VERSION_SHORT));
  // Russian whatever the desktop's language: type names in the file dialogs
  // follow the default locale.
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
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
