#pragma once
// AboutBox: names the program, its version, what it is for and who made it,
// with a link to the operator's guide that comes with the program. A fresh
// one is built for each showing; its texts are the presenter's.

#include <QDialog>
#include <QUrl>
#include <functional>

#include "presenter/window_face.h"

class QFrame;
class QLabel;
class QPushButton;

namespace vestrel::qt {

// Where a document that comes with the program is: beside the program (the
// Windows folder, the build tree), else in the installation's documentation
// folder (<prefix>/share/doc/vestrel beside <prefix>/bin).
QUrl ShippedDocument(const QString& fileName);

class TAboutBox final : public QDialog {
 public:
  explicit TAboutBox(const AboutContent& content, QWidget* parent = nullptr);

  // Label3's click: hands the guide to the desktop's handler for it, or,
  // where the desktop has none, shows it in a window of our own
  // (GuideWindow, modal over the box); the box stays open either way.
  void Label3Click();

  // The desktop's URL handler (QDesktopServices::openUrl): false when none
  // could be started. Tests replace it.
  std::function<bool(const QUrl&)> OpenUrl;

  QFrame* Panel1 = nullptr;
  QLabel* ProgramIcon = nullptr;
  QLabel* ProductName = nullptr;
  QLabel* Version = nullptr;
  QLabel* Copyright = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Comments = nullptr;
  QLabel* Label2 = nullptr;
  QPushButton* OKButton = nullptr;

  // What Label3 opens.
  const QUrl Link;

 private:
  // Places the box in the middle of the main window's screen.
  void CentreOnScreen();
};

}  // namespace vestrel::qt
