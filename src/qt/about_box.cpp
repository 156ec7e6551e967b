/*
 * Builds the about box at fixed pixel positions and finds the document its link opens. Link is
 * resolved once, while the members are initialised, and then serves both the label's anchor and
 * Label3Click, so the two cannot differ. Centring comes last in the constructor because it works
 * from the fixed size set earlier.
 */
#include "qt/about_box.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "qt/guide_window.h"
#include "qt/owner_frame.h"
#include "qt/picture.h"
#include "qt/window_font.h"

namespace vestrel::qt {

namespace {

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QLabel* MakeLabel(QWidget* parent, const char* name, const std::string& text, int left, int top) {
  auto* label = new QLabel(FromUtf8(text), parent);
  label->setTextFormat(Qt::PlainText);
  label->setObjectName(QString::fromLatin1(name));
  label->move(left, top);
  label->adjustSize();  // sized to its text
  return label;
}

}  // namespace

// The copy beside the program wins when both exist; the installed one is taken only when it alone
// exists. With neither, the result is still the path beside the program, so a returned URL does
// not prove that the file is there.
QUrl ShippedDocument(const QString& fileName) {
  const QDir programs(QCoreApplication::applicationDirPath());
  const QString beside = programs.filePath(fileName);
  const QString installed = programs.filePath(QStringLiteral("../share/doc/vestrel/") + fileName);
  const QString found = QFileInfo::exists(beside) || !QFileInfo::exists(installed) ? beside : installed;
  return QUrl::fromLocalFile(QFileInfo(found).absoluteFilePath());
}

TAboutBox::TAboutBox(const AboutContent& content, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      OpenUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); }),
      Link(ShippedDocument(FromUtf8(content.Link))) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(FromUtf8(content.Caption));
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

  ProductName = MakeLabel(Panel1, "ProductName", content.ProductName, 88, 8);
  Version = MakeLabel(Panel1, "Version", content.Version, 160, 8);
  Copyright = MakeLabel(Panel1, "Copyright", content.Rights, 88, 32);
  Label1 = MakeLabel(Panel1, "Label1", content.Maker, 88, 48);

  Label3 = MakeLabel(Panel1, "Label3", "", 88, 64);
  Label3->setTextFormat(Qt::RichText);
  // One arg() call fills both markers in a single pass. With chained calls a percent code in the
  // encoded URL, such as "%2C", could be taken for the marker %2.
  Label3->setText(QStringLiteral("<a href=\"%1\" style=\"color:#0000ff; text-decoration:underline\">%2</a>")
                      .arg(Link.toString(QUrl::FullyEncoded), FromUtf8(content.LinkText).toHtmlEscaped()));
  Label3->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  // If this were on, QLabel would open the link itself without emitting linkActivated, and
  // Label3Click with its fallback would not run.
  Label3->setOpenExternalLinks(false);
  Label3->adjustSize();
  connect(Label3, &QLabel::linkActivated, this, [this](const QString&) { Label3Click(); });

  Comments = new QLabel(FromUtf8(content.Comments), Panel1);
  Comments->setObjectName(QStringLiteral("Comments"));
  Comments->setTextFormat(Qt::PlainText);  // both blanks after "в" stay
  Comments->setWordWrap(true);
  Comments->setFixedWidth(191);
  Comments->move(16, 96);
  // The width is fixed beforehand so that this finds the wrapped height, from which Label2 is
  // placed: a text 13 pixels high ends at 108 and leaves Label2 at 120, one 39 high ends at 134
  // and moves it to 137.
  Comments->adjustSize();

  // Below the comment however many lines the platform's face wraps it onto.
  Label2 = MakeLabel(Panel1, "Label2", content.Credit, 16, qMax(120, Comments->geometry().bottom() + 3));

  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setGeometry(111, 180, 75, 25);
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

  CentreOnScreen();
}

void TAboutBox::CentreOnScreen() {
  const OwnerPlace place = PlaceOfOwner(parentWidget());
  if (place.Screen == nullptr) return;
  const QMargins frame = place.Frame;
  // With margins of 1, 30, 1 and 1 the box measures 300 by 244; on a free area of 1920 by 1040 at
  // the origin it goes to (810, 398).
  const QSize outerSize = size().grownBy(frame);
  const QRect area = place.Screen->availableGeometry();
  // move() places the frame's top-left corner.
  move(area.left() + (area.width() - outerSize.width()) / 2, area.top() + (area.height() - outerSize.height()) / 2);
}

void TAboutBox::Label3Click() {
  // An empty OpenUrl is treated like a failed one, so the guide window opens.
  if (OpenUrl && OpenUrl(Link)) return;
  GuideWindow guide(Link, this);
  guide.exec();
}

}  // namespace vestrel::qt
