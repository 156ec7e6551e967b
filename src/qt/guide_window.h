#pragma once
// The operator's guide in a window of the program's own, for a desktop that
// has no handler to open it with (no xdg-open, say).

#include <QDialog>
#include <QUrl>

class QTextBrowser;

namespace vestrel::qt {

class GuideWindow final : public QDialog {
 public:
  // `guide`: the guide's HTML file.
  explicit GuideWindow(const QUrl& guide, QWidget* parent = nullptr);

  QTextBrowser* Text = nullptr;
};

}  // namespace vestrel::qt
