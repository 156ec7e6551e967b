#pragma once
// AboutBox: names the program, its version, what it is for and who made it,
// with a link to the project's page. A fresh one is built for each showing.

#include <functional>

#include <QDialog>
#include <QUrl>

class QFrame;
class QLabel;
class QPushButton;

namespace vestrel::qt {

// The project page that Label3 shows and opens.
inline constexpr const char* ProjectPage = "https://vestrel.example.org/";

class TAboutBox final : public QDialog {
 public:
  explicit TAboutBox(QWidget* parent = nullptr);

  // Label3's click: hands the address to the desktop's URL handler; the box
  // stays open whatever comes of it.
  void Label3Click();

  // The desktop's URL handler (QDesktopServices::openUrl); tests replace it.
  std::function<void(const QUrl&)> OpenUrl;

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

 private:
  // Places the box in the middle of the main window's screen.
  void CentreOnScreen();
};

}  // namespace vestrel::qt
