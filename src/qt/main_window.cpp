/*
 * Builds a fixed-size window of check boxes, buttons, a progress bar and a status line, and links
 * it to a presenter that decides what they do. The constructor creates the controls with tick
 * states read from the presenter, connects their signals, then starts the presenter, so the
 * display calls made from there find finished widgets. Afterwards clicks and ticks go to the
 * presenter, which answers through the display methods below. File choices, messages and the about
 * box pass through the dialogs object given to the constructor, which must outlive the window.
 */
#include "qt/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include "qt/about_box.h"
#include "qt/input_blocker.h"
#include "qt/operator_dialogs.h"
#include "qt/picture.h"
#include "qt/status_line.h"
#include "qt/window_font.h"

namespace vestrel::qt {

namespace {

// The geometry is relative to `parent`, which also owns the widget through Qt's object tree, so
// the raw pointers kept in the form are not deleted by hand.
template <class T>
T* Make(QWidget* parent, const char* name, int left, int top, int width, int height) {
  auto* widget = new T(parent);
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(left, top, width, height);
  return widget;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const char* caption, int top, bool ticked) {
  auto* box = Make<QCheckBox>(parent, name, 32, top, 97, 17);
  box->setText(QString::fromUtf8(caption));
  // Set before ConnectControls runs, so the initial tick does not come back to the presenter as an
  // operator's change.
  box->setChecked(ticked);
  return box;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, int top) {
  auto* button = Make<QPushButton>(parent, name, 16, top, 113, 25);
  button->setText(QString::fromUtf8(caption));
  // Enter presses the button that has the focus, as Space does.
  button->setAutoDefault(true);
  return button;
}

QGroupBox* MakeGroupBox(QWidget* parent, const char* name, const char* caption, int left, int top, int width,
                        int height) {
  auto* box = Make<QGroupBox>(parent, name, left, top, width, height);
  box->setTitle(QString::fromUtf8(caption));
  return box;
}

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// The presenter receives *this while the control pointers are still null. Start therefore comes
// last, once both building and connecting are done.
TForm1::TForm1(Device& device, OperatorDialogs& dialogs, QWidget* parent)
    : QWidget(parent), dialogs_(dialogs), presenter_(device, *this) {
  BuildControls();
  ConnectControls();
  presenter_.Start();
}

// WaitForMoreEvents sleeps until an event arrives, then Busy is asked again. Members are destroyed
// after this body, so the presenter and the controls outlive the running procedure.
TForm1::~TForm1() {
  // A procedure still running waits on this thread for its window operations.
  while (presenter_.Busy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TForm1::BuildControls() {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QString::fromUtf8(ProgramTitle));
  setWindowIcon(ProgramIcon());
  setFont(WindowFont());
  setFixedSize(521, 203);
  // A frame of fixed size: no maximise button, which would do nothing.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  // Needs the fixed size set above, since the placement is worked out from the window's width and
  // height.
  PlaceOnScreen();

  GroupBox1 = MakeGroupBox(this, "GroupBox1", "Загрузка", 16, 16, 145, 81);
  CheckBox1 = MakeCheckBox(GroupBox1, "CheckBox1", "Программа", 24, presenter_.Checked(CheckBox::UploadProgram));
  CheckBox3 = MakeCheckBox(GroupBox1, "CheckBox3", "Настройки", 48, presenter_.Checked(CheckBox::UploadSettings));

  Panel1 = Make<QFrame>(this, "Panel1", 360, 8, 145, 185);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Button1 = MakeButton(Panel1, "Button1", "Загрузка", 16);
  Button2 = MakeButton(Panel1, "Button2", "Считывание", 56);
  Button5 = MakeButton(Panel1, "Button5", "О программе", 96);
  Button6 = MakeButton(Panel1, "Button6", "Выход", 136);

  GroupBox2 = MakeGroupBox(this, "GroupBox2", "Считывание", 200, 16, 145, 81);
  CheckBox4 = MakeCheckBox(GroupBox2, "CheckBox4", "Программа", 24, presenter_.Checked(CheckBox::ReadProgram));
  CheckBox6 = MakeCheckBox(GroupBox2, "CheckBox6", "Настройки", 48, presenter_.Checked(CheckBox::ReadSettings));

  GroupBox3 = MakeGroupBox(this, "GroupBox3", "Состояние", 16, 160, 329, 33);
  Label2 = MakeStatusLine(GroupBox3);

  ProgressBar1 = Make<QProgressBar>(this, "ProgressBar1", 16, 128, 329, 17);
  ProgressBar1->setOrientation(Qt::Horizontal);
  ProgressBar1->setTextVisible(false);

  // Each call puts its second widget right after its first, so the calls must follow the chain
  // from start to end. It runs through the left group, the four buttons, then the middle group,
  // which differs from the order of creation.
  QWidget::setTabOrder(CheckBox1, CheckBox3);
  QWidget::setTabOrder(CheckBox3, Button1);
  QWidget::setTabOrder(Button1, Button2);
  QWidget::setTabOrder(Button2, Button5);
  QWidget::setTabOrder(Button5, Button6);
  QWidget::setTabOrder(Button6, CheckBox4);
  QWidget::setTabOrder(CheckBox4, CheckBox6);
}

void TForm1::ConnectControls() {
  connect(Button1, &QPushButton::clicked, this, [this] { presenter_.Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { presenter_.Button2Click(); });
  connect(Button5, &QPushButton::clicked, this, [this] { presenter_.Button5Click(); });
  connect(Button6, &QPushButton::clicked, this, [this] { presenter_.Button6Click(); });
  const std::pair<QCheckBox*, CheckBox> boxes[] = {{CheckBox1, CheckBox::UploadProgram},
                                                   {CheckBox3, CheckBox::UploadSettings},
                                                   {CheckBox4, CheckBox::ReadProgram},
                                                   {CheckBox6, CheckBox::ReadSettings}};
  for (const auto& [widget, box] : boxes) {
    // `box = box` copies the enum value into the lambda; the binding itself refers to the local
    // array, which is gone once this function returns.
    connect(widget, &QCheckBox::toggled, this, [this, box = box](bool ticked) { presenter_.SetChecked(box, ticked); });
  }
}

void TForm1::PlaceOnScreen() {
  const QScreen* screen = this->screen();
  // With no screen the window stays where it is.
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  // Once framed, the frame's own size; before, the client area's.
  const QSize frame = frameGeometry().size();
  const ScreenPoint at =
      PlaceMainWindow(ScreenArea{area.left(), area.top(), area.width(), area.height()}, frame.width(), frame.height());
  move(at.Left, at.Top);  // the frame's top left corner
}

// ---- What the presenter asks ----

void TForm1::ShowStatus(const std::string& text, bool bold) {
  const QString shown = FromUtf8(text);
  // The font is chosen for this very text and the label's inner width, so it is worked out anew at
  // each call.
  Label2->setFont(StatusLineFont(shown, bold, Label2->contentsRect().width()));
  Label2->setText(shown);
  // Paints at once, without waiting for the event loop to get round to it.
  Label2->repaint();
}

void TForm1::ShowProgress(int maximum, int position) {
  // Range first: QProgressBar ignores a value outside its range. Going from 0..10 to maximum 100
  // and position 40, setting 40 first would be lost.
  ProgressBar1->setRange(0, maximum);
  ProgressBar1->setValue(position);
  ProgressBar1->repaint();
}

// The blocker's lifetime marks the busy period: it is created with the wait cursor and destroyed
// when the cursor is restored. A call with false while nothing is blocked just resets an empty
// pointer.
void TForm1::ShowBusy(bool busy) {
  if (busy) {
    inputBlocker_ = std::make_unique<InputBlocker>(this);
    setCursor(Qt::WaitCursor);
  } else {
    inputBlocker_.reset();
    unsetCursor();
  }
}

void TForm1::ShowMessage(const std::string& caption, const std::string& text, MessageKind kind) {
  dialogs_.Message(this, FromUtf8(caption), FromUtf8(text), kind);
}

// Translates the presenter's request into Qt's form. Caption "X" with patterns "*.a" and "*.b"
// becomes the filter "X (*.a *.b)", and the caption doubles as the type name. Cancelling gives
// nullopt; otherwise the path comes back in UTF-8 with the platform's separators.
std::optional<std::string> TForm1::AskForFile(const FileRequest& request) {
  FileDialogSetup setup;
  setup.Save = request.Save;
  QStringList patterns;
  for (const std::string& pattern : request.Patterns) patterns.push_back(FromUtf8(pattern));
  setup.NameFilter =
      FromUtf8(request.Caption) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  setup.DefaultSuffix = FromUtf8(request.DefaultExtension);
  setup.Directory = FromUtf8(request.Directory);
  setup.FileName = FromUtf8(request.FileName);
  setup.TypeName = FromUtf8(request.Caption);
  const std::optional<QString> chosen = dialogs_.ChooseFile(this, setup);
  if (!chosen) return std::nullopt;
  return QDir::toNativeSeparators(*chosen).toStdString();
}

void TForm1::ShowAboutBox(const AboutContent& content) {
  TAboutBox aboutBox(content, this);  // a fresh one for each showing, gone when closed
  dialogs_.RunModal(aboutBox);
}

// close() sends a close event, so closing from the presenter also passes through CloseQuery in
// closeEvent.
void TForm1::CloseWindow() {
  close();
}

void TForm1::Beep() {
  QApplication::beep();
}

// The queued connection runs `work` later from the event loop, even when the caller is already on
// the window's thread. The call does not wait, so `work` must not refer to the caller's locals.
// With the window as context, work still queued when it is destroyed is dropped.
void TForm1::PostToWindowThread(std::function<void()> work) {
  QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

// ---- Qt's events ----

void TForm1::closeEvent(QCloseEvent* event) {
  // An ignored event leaves the window open.
  if (!presenter_.CloseQuery()) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

void TForm1::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // The window manager has framed the window: place it again, frame and all.
  if (!placedInFrame_ && isVisible() && frameGeometry() != geometry()) {
    placedInFrame_ = true;
    PlaceOnScreen();
  }
}

}  // namespace vestrel::qt
