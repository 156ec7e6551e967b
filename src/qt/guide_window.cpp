#include "qt/guide_window.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace vestrel::qt {

namespace {

// Room for the guide's lines at the window's font; less on a small screen.
constexpr int PreferredWidth = 640;
constexpr int PreferredHeight = 560;

}  // namespace

GuideWindow::GuideWindow(const QUrl& guide, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("GuideWindow"));
  Text = new QTextBrowser(this);
  Text->setObjectName(QStringLiteral("GuideText"));
  Text->setOpenLinks(false);  // the guide links nowhere the operator needs
  Text->setSource(guide, QTextDocument::HtmlResource);
  const QString title = Text->documentTitle();
  setWindowTitle(title.isEmpty() ? QString::fromUtf8("Руководство оператора") : title);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* close = buttons->addButton(QString::fromUtf8("Закрыть"), QDialogButtonBox::RejectRole);
  close->setDefault(true);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Text);
  layout->addWidget(buttons);

  const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
  const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, PreferredWidth, PreferredHeight);
  // Within the screen's free area, frame included (a title bar's worth).
  const QSize size(qMin(PreferredWidth, area.width() - 40), qMin(PreferredHeight, area.height() - 80));
  resize(size);
  move(area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2 - 20);
}

}  // namespace vestrel::qt
