#include "qt/main_window.h"

#include <atomic>
#include <exception>
#include <thread>

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

#include "procedures/read_back.h"
#include "procedures/startup.h"
#include "procedures/upload.h"
#include "core/texts.h"
#include "qt/error_box.h"
#include "qt/input_blocker.h"
#include "qt/operator_dialogs.h"
#include "qt/picture.h"
#include "qt/about_box.h"
#include "qt/window_font.h"

namespace vestrel::qt {

namespace {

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
  box->setChecked(ticked);
  return box;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, int top) {
  auto* button = Make<QPushButton>(parent, name, 16, top, 113, 25);
  button->setText(QString::fromUtf8(caption));
  button->setAutoDefault(false);
  return button;
}

QGroupBox* MakeGroupBox(QWidget* parent, const char* name, const char* caption, int left, int top, int width,
                        int height) {
  auto* box = Make<QGroupBox>(parent, name, left, top, width, height);
  box->setTitle(QString::fromUtf8(caption));
  return box;
}

}  // namespace

TForm1::TForm1(Device& device, OperatorDialogs& dialogs, QWidget* parent)
    : QWidget(parent), device_(device), dialogs_(dialogs) {
  BuildControls();

  const Outcome start = ConnectAtStartup(device_);
  if (BoldStatusAfter(start)) {
    QFont bold = Label2->font();
    bold.setBold(true);
    Label2->setFont(bold);
  }
  SetStatus(StatusText(start));
}

TForm1::~TForm1() = default;

void TForm1::BuildControls() {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QString::fromUtf8(ProgramTitle));
  setWindowIcon(ProgramIcon());
  setFont(WindowFont());
  setFixedSize(521, 203);
  // A frame of fixed size: no maximise button, which would do nothing.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  move(435, 162);

  GroupBox1 = MakeGroupBox(this, "GroupBox1", "Загрузка", 16, 16, 145, 81);
  CheckBox1 = MakeCheckBox(GroupBox1, "CheckBox1", "Программа", 24, true);
  CheckBox3 = MakeCheckBox(GroupBox1, "CheckBox3", "Настройки", 48, false);

  Panel1 = Make<QFrame>(this, "Panel1", 360, 8, 145, 185);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Button1 = MakeButton(Panel1, "Button1", "Загрузка", 16);
  Button2 = MakeButton(Panel1, "Button2", "Считывание", 56);
  Button5 = MakeButton(Panel1, "Button5", "О программе", 96);
  Button6 = MakeButton(Panel1, "Button6", "Выход", 136);

  GroupBox2 = MakeGroupBox(this, "GroupBox2", "Считывание", 200, 16, 145, 81);
  CheckBox4 = MakeCheckBox(GroupBox2, "CheckBox4", "Программа", 24, true);
  CheckBox6 = MakeCheckBox(GroupBox2, "CheckBox6", "Настройки", 48, false);

  GroupBox3 = MakeGroupBox(this, "GroupBox3", "Состояние", 16, 160, 329, 33);
  // The status line fills the group's inside and centres its one line, so
  // that the longest texts fit whatever the face and the group's frame.
  Label2 = new QLabel(GroupBox3);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setTextFormat(Qt::PlainText);
  Label2->setAlignment(Qt::AlignCenter);
  Label2->setFont(WindowFont());  // its own font: the window's, regular
  GroupBox3->ensurePolished();
  Label2->setGeometry(GroupBox3->contentsRect());

  ProgressBar1 = Make<QProgressBar>(this, "ProgressBar1", 16, 128, 329, 17);
  ProgressBar1->setOrientation(Qt::Horizontal);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);

  QWidget::setTabOrder(CheckBox1, CheckBox3);
  QWidget::setTabOrder(CheckBox3, Button1);
  QWidget::setTabOrder(Button1, Button2);
  QWidget::setTabOrder(Button2, Button5);
  QWidget::setTabOrder(Button5, Button6);
  QWidget::setTabOrder(Button6, CheckBox4);
  QWidget::setTabOrder(CheckBox4, CheckBox6);

  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
  connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
}

// ---- Handlers ----

void TForm1::Button1Click() {
  Guarded([this] { RunProcedure([this] { RunUpload(device_, *this); }); });
}

void TForm1::Button2Click() {
  Guarded([this] { RunProcedure([this] { RunReadBack(device_, *this); }); });
}

void TForm1::Button5Click() {
  Guarded([this] {
    TAboutBox aboutBox(this);  // a fresh one for each showing, gone when closed
    dialogs_.RunModal(aboutBox);
  });
}

void TForm1::Button6Click() {
  Guarded([this] {
    device_.Link.CloseLink();
    close();
  });
}

void TForm1::closeEvent(QCloseEvent* event) {
  // Under a running procedure the window takes no input, closing included.
  if (busy_) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

void TForm1::Guarded(const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& e) {
    ShowErrorBox(dialogs_, this, QString::fromUtf8(e.what()));
  } catch (...) {
    ShowErrorBox(dialogs_, this, QStringLiteral("Неизвестная ошибка"));
  }
}

void TForm1::RunProcedure(const std::function<void()>& procedure) {
  if (busy_) return;
  busy_ = true;
  InputBlocker blocker(this);
  QEventLoop loop;
  std::atomic<bool> done{false};
  std::exception_ptr error;
  std::thread worker([&] {
    try {
      procedure();
    } catch (...) {
      error = std::current_exception();
    }
    done.store(true);
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  // Should anything have ended the loop early, keep serving the worker.
  while (!done.load()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  worker.join();
  busy_ = false;
  if (error) std::rethrow_exception(error);
}

void TForm1::OnGui(const std::function<void()>& work) {
  if (QThread::currentThread() == thread()) {
    work();
    return;
  }
  QMetaObject::invokeMethod(this, work, Qt::BlockingQueuedConnection);
}

}  // namespace vestrel::qt
