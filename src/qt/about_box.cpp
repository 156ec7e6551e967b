#include "qt/about_box.h"

#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "qt/picture.h"
#include "qt/window_font.h"
#include "version.h"

namespace vestrel::qt {

namespace {

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, int left, int top) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setTextFormat(Qt::PlainText);
  label->setObjectName(QString::fromLatin1(name));
  label->move(left, top);
  label->adjustSize();  // sized to its text
  return label;
}

}  // namespace

TAboutBox::TAboutBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      OpenUrl([](const QUrl& url) { QDesktopServices::openUrl(url); }) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QString::fromUtf8("О программе"));
  setFont(WindowFont());
  setFixedSize(298, 213);
  setModal(true);

  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setGeometry(8, 8, 281, 161);
  Panel1->setFrameStyle(QFrame::Box | QFrame::Sunken);  // lowered outside, raised inside

  ProgramIcon = new QLabel(Panel1);
  ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
  ProgramIcon->setGeometry(8, 8, 65, 65);
  ProgramIcon->setPixmap(AboutPicture());
  ProgramIcon->setScaledContents(true);

  ProductName = MakeLabel(Panel1, "ProductName", "Vestrel", 88, 8);
  Version = MakeLabel(Panel1, "Version", "Версия " VESTREL_VERSION_SHORT, 160, 8);
  Copyright = MakeLabel(Panel1, "Copyright", "© 2026 Vestrel project", 88, 32);
  Label1 = MakeLabel(Panel1, "Label1", "Vestrel project contributors", 88, 48);

  Label3 = MakeLabel(Panel1, "Label3", "", 88, 64);
  Label3->setTextFormat(Qt::RichText);
  Label3->setText(QStringLiteral("<a href=\"%1\" style=\"color:#0000ff; text-decoration:underline\">%1</a>")
                      .arg(QString::fromUtf8(ProjectPage)));
  Label3->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  Label3->setOpenExternalLinks(false);
  Label3->adjustSize();
  connect(Label3, &QLabel::linkActivated, this, [this](const QString&) { Label3Click(); });

  Comments = new QLabel(QString::fromUtf8("Загрузчик программ в  БОИ ТВР-572"), Panel1);
  Comments->setObjectName(QStringLiteral("Comments"));
  Comments->setTextFormat(Qt::PlainText);  // both blanks after "в" stay
  Comments->setWordWrap(true);
  Comments->setFixedWidth(191);
  Comments->move(16, 96);
  Comments->adjustSize();

  // Below the comment however many lines the platform's face wraps it onto.
  Label2 = MakeLabel(Panel1, "Label2", "Разработка: команда Vestrel", 16, qMax(120, Comments->geometry().bottom() + 3));

  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setGeometry(111, 180, 75, 25);
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

  CentreOnScreen();
}

void TAboutBox::CentreOnScreen() {
  // The screen the main window is on; a frame like the main window's, which
  // the same window manager draws (none is known before the box is shown).
  const QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
  QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  QMargins frame;
  if (owner != nullptr && owner->isVisible()) {
    const QRect outer = owner->frameGeometry();
    const QRect inner = owner->geometry();
    frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                     outer.bottom() - inner.bottom());
  }
  const QSize outerSize = size().grownBy(frame);
  const QRect area = screen->availableGeometry();
  // move() places the frame's top-left corner.
  move(area.left() + (area.width() - outerSize.width()) / 2, area.top() + (area.height() - outerSize.height()) / 2);
}

void TAboutBox::Label3Click() {
  if (OpenUrl) OpenUrl(QUrl(QString::fromUtf8(ProjectPage)));
}

}  // namespace vestrel::qt
