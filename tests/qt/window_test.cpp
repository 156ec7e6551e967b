// The operator's window on the simulated device, under Qt's offscreen
// platform. Dialogs and message boxes are answered by the test; nothing
// waits for an operator and the simulated chip runs on its virtual clock.

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractProxyModel>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "backends/sim/sim_chip.h"
#include "core/status_texts.h"
#include "image/image_file.h"
#include "image/image_header.h"
#include "link/commands.h"
#include "presenter/main_window_presenter.h"
#include "presenter/window_arguments.h"
#include "procedures/device.h"
#include "qt/about_box.h"
#include "qt/arguments.h"
#include "qt/display_check.h"
#include "qt/error_box.h"
#include "qt/file_listing.h"
#include "qt/guide_window.h"
#include "qt/main_window.h"
#include "qt/operator_dialogs.h"
#include "qt/vestrel_application.h"
#include "qt/window_font.h"
#include "support/image_files.h"
#include "support/scratch_folder.h"

using namespace vestrel;
using namespace vestrel::qt;

namespace {

struct RecordedMessage {
  QString Caption;
  QString Text;
  MessageKind Kind;
};

// Answers the window's modal windows in place, and notes where they opened.
class FakeDialogs final : public OperatorDialogs {
 public:
  std::deque<QString> FileAnswers;  // one per file dialog; a null QString = cancel
  std::vector<FileDialogSetup> FileDialogs;
  std::vector<RecordedMessage> Messages;
  std::function<void(QDialog&)> OnModal;
  int Modals = 0;
  bool AllOnGuiThread = true;
  bool QtFileDialogs = false;  // Qt's own file dialogs, answered by the test as an operator would

  std::optional<QString> ChooseFile(QWidget* parent, const FileDialogSetup& setup) override {
    NoteThread();
    FileDialogs.push_back(setup);
    if (QtFileDialogs) return QtOperatorDialogs().ChooseFile(parent, setup);
    if (FileAnswers.empty()) return std::nullopt;
    const QString answer = FileAnswers.front();
    FileAnswers.pop_front();
    if (answer.isNull()) return std::nullopt;
    return std::optional<QString>(answer);
  }
  void Message(QWidget*, const QString& caption, const QString& text, MessageKind kind) override {
    NoteThread();
    Messages.push_back({caption, text, kind});
  }
  void RunModal(QDialog& dialog) override {
    NoteThread();
    ++Modals;
    if (OnModal) OnModal(dialog);
  }

 private:
  void NoteThread() {
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) AllOnGuiThread = false;
  }
};

// One simulated chip, its device and the window built on it.
struct Rig {
  explicit Rig(sim::ChipConfig chipConfig = {}, sim::LoaderConfig loader = {},
               const std::function<void(sim::SimChip&)>& beforeStart = {})
      : Chip(std::move(chipConfig), loader), Device(Chip, Chip) {
    if (beforeStart) beforeStart(Chip);
    Form = std::make_unique<TForm1>(Device, Dialogs);
  }

  bool SentCommand(std::uint8_t command) {
    for (const auto& request : Chip.Loader().Requests())
      if (request.size() > 1 && request[1] == command) return true;
    return false;
  }

  sim::SimChip Chip;
  vestrel::Device Device;
  FakeDialogs Dialogs;
  std::unique_ptr<TForm1> Form;
};

// Clicks `button` and serves the window until the procedure it started
// (if any) has ended.
void Click(TForm1& form, QPushButton* button) {
  button->click();
  while (form.Busy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

std::vector<std::uint8_t> ReadAll(const QString& path) {
  return testing::ReadBytes(path.toStdString());
}

}  // namespace

class WindowTest final : public QObject {
  Q_OBJECT

 private slots:
  void StartupOutcomes_data();
  void StartupOutcomes();
  void BoldStatusStaysForTheRun();
  void InitialState();
  void UploadAndReadBackThroughTheButtons();
  void ExitAndTitleBarClose_data();
  void ExitAndTitleBarClose();
  void AboutBoxIsFreshEachTime();
  void GuideInAWindowOfOurOwnWithoutALauncher();
  void GuideWindowShowsTheShippedGuide();
  void StatusLineHoldsEveryTextWhole();
  void EnterPressesTheFocusedButton();
  void HandlerErrorsShownInMessageBox_data();
  void HandlerErrorsShownInMessageBox();
  void FileDialogsNeverOpenAFifo();
  void FileSizesInRussian_data();
  void FileSizesInRussian();
  void FileDialogsListInRussianWhole();
  void TypedNamesGetThroughTheFileDialogs_data();
  void TypedNamesGetThroughTheFileDialogs();
  void TypedMissingNameGivesTheOperatorsText();
  void MessageBoxKeepsItsCaptionWhole();
  void ArgumentsOtherThanTheWindowsAreIgnored_data();
  void ArgumentsOtherThanTheWindowsAreIgnored();
  void MissingDisplayFoundBeforeQtStarts_data();
  void MissingDisplayFoundBeforeQtStarts();
};

void WindowTest::StartupOutcomes_data() {
  QTest::addColumn<bool>("attached");
  QTest::addColumn<bool>("image");
  QTest::addColumn<int>("version");
  QTest::addColumn<bool>("silentLoader");
  QTest::addColumn<QString>("status");
  QTest::addColumn<bool>("bold");
  QTest::addColumn<int>("headerVersion");

  QTest::newRow("block loader 11") << true << false << 11 << false
                                   << QString::fromUtf8("Устройство USB TBP-572 ver 1.1 подключено") << false << 11;
  QTest::newRow("image loader 12") << true << true << 12 << false
                                   << QString::fromUtf8("Устройство USB TBP-572 ver 1.2 подключено") << false << 12;
  QTest::newRow("loader silent") << true << false << 11 << true
                                 << QString::fromUtf8("Не могу прочитать версию загрузчика БОИ") << false << 0;
  QTest::newRow("not connected") << false << false << 11 << false << QString::fromUtf8("Устройство не подключено")
                                 << true << 0;
}

void WindowTest::StartupOutcomes() {
  QFETCH(bool, attached);
  QFETCH(bool, image);
  QFETCH(int, version);
  QFETCH(bool, silentLoader);
  QFETCH(QString, status);
  QFETCH(bool, bold);
  QFETCH(int, headerVersion);

  sim::ChipConfig chipConfig;
  chipConfig.Attached = attached;
  const sim::LoaderConfig loader{image ? sim::LoaderKind::Image : sim::LoaderKind::Block,
                                 static_cast<std::uint8_t>(version)};
  Rig rig(chipConfig, loader, [&](sim::SimChip& chip) {
    if (!silentLoader) return;
    for (int attempt = 1; attempt <= VersionAttempts; ++attempt) {
      sim::Fault fault;
      fault.Kind = sim::FaultKind::Silent;
      fault.Command = cmdGetVersion;
      fault.Occurrence = attempt;
      chip.Loader().Faults().Add(fault);
    }
  });

  QCOMPARE(rig.Form->Label2->text(), status);
  QCOMPARE(rig.Form->Label2->font().bold(), bold);
  QCOMPARE(int(rig.Device.CurrentHeader.Version), headerVersion);
  QCOMPARE(rig.Chip.IsOpen(), attached);
  // Building the window does not show it: main shows it once start-up is over.
  QVERIFY(!rig.Form->isVisible());
}

void WindowTest::BoldStatusStaysForTheRun() {
  sim::ChipConfig chipConfig;
  chipConfig.Attached = false;
  Rig rig(chipConfig);
  QVERIFY(rig.Form->Label2->font().bold());

  // With no link the upload's own version probe fails before any dialog.
  Click(*rig.Form, rig.Form->Button1);
  QCOMPARE(rig.Form->Label2->text(), QString::fromUtf8("Ошибка обмена 31"));
  QVERIFY(rig.Form->Label2->font().bold());
  QVERIFY(rig.Dialogs.FileDialogs.empty());
}

void WindowTest::InitialState() {
  Rig rig;
  TForm1& f = *rig.Form;

  QCOMPARE(f.windowTitle(), QStringLiteral("Vestrel"));
  QCOMPARE(f.minimumSize(), QSize(521, 203));
  QCOMPARE(f.maximumSize(), QSize(521, 203));

  struct Box {
    QCheckBox* Box;
    const char* Name;
    const char* Caption;
    bool Ticked;
    QGroupBox* Group;
  };
  const Box boxes[] = {
      {f.CheckBox1, "CheckBox1", "Программа", true, f.GroupBox1},
      {f.CheckBox3, "CheckBox3", "Настройки", false, f.GroupBox1},
      {f.CheckBox4, "CheckBox4", "Программа", true, f.GroupBox2},
      {f.CheckBox6, "CheckBox6", "Настройки", false, f.GroupBox2},
  };
  for (const Box& b : boxes) {
    QCOMPARE(b.Box->objectName(), QString::fromLatin1(b.Name));
    QCOMPARE(b.Box->text(), QString::fromUtf8(b.Caption));
    QCOMPARE(b.Box->isChecked(), b.Ticked);
    QCOMPARE(b.Box->parentWidget(), static_cast<QWidget*>(b.Group));
  }
  QCOMPARE(f.GroupBox1->title(), QString::fromUtf8("Загрузка"));
  QCOMPARE(f.GroupBox2->title(), QString::fromUtf8("Считывание"));
  QCOMPARE(f.GroupBox3->title(), QString::fromUtf8("Состояние"));
  QCOMPARE(f.Button1->text(), QString::fromUtf8("Загрузка"));
  QCOMPARE(f.Button2->text(), QString::fromUtf8("Считывание"));
  QCOMPARE(f.Button5->text(), QString::fromUtf8("О программе"));
  QCOMPARE(f.Button6->text(), QString::fromUtf8("Выход"));
  QCOMPARE(f.ProgressBar1->minimum(), 0);
  QCOMPARE(f.ProgressBar1->maximum(), 100);
  QCOMPARE(f.ProgressBar1->value(), 0);
  QVERIFY(f.Label2->alignment() & Qt::AlignHCenter);

  // Tab order: the upload's boxes, the buttons, the read-back's boxes.
  const std::vector<QWidget*> order{f.CheckBox1, f.CheckBox3, f.Button1,   f.Button2,
                                    f.Button5,   f.Button6,   f.CheckBox4, f.CheckBox6};
  for (std::size_t i = 0; i + 1 < order.size(); ++i) {
    QWidget* next = order[i]->nextInFocusChain();
    while (next->focusPolicy() == Qt::NoFocus) next = next->nextInFocusChain();
    QCOMPARE(next->objectName(), order[i + 1]->objectName());
  }
}

void WindowTest::UploadAndReadBackThroughTheButtons() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  Rig rig;
  TForm1& f = *rig.Form;
  f.show();

  // A block-loader image: tables and program code, no settings.
  const auto tables = testing::Pattern(300, 1);
  const auto program = testing::Pattern(500, 2);
  const auto file = testing::ImageFile({11, 300, 500, 0}, {tables, program});
  const QString source = dir.filePath(QStringLiteral("source.p572"));
  QVERIFY(SaveImageFile(source.toStdString(), file.data(), file.size()).Ok());

  // While the procedure runs the window paints on its own thread and takes
  // no input: a click on "Выход" and a close from the title bar both go nowhere.
  int progressUpdates = 0;
  bool progressOnGuiThread = true;
  bool pokedDuringRun = false;
  QObject::connect(
      f.ProgressBar1, &QProgressBar::valueChanged, &f,
      [&](int value) {
        ++progressUpdates;
        if (QThread::currentThread() != f.thread()) progressOnGuiThread = false;
        if (value > 0 && !pokedDuringRun) {
          pokedDuringRun = true;
          QVERIFY(f.Busy());
          QCOMPARE(f.cursor().shape(), Qt::WaitCursor);
          QTest::mouseClick(f.Button6, Qt::LeftButton);
          QTest::keyClick(f.Button5, Qt::Key_Return);
          QVERIFY(!f.close());
        }
      },
      Qt::DirectConnection);

  rig.Dialogs.FileAnswers.push_back(source);
  Click(f, f.Button1);

  QCOMPARE(f.Label2->text(), QString::fromUtf8("Запись и проверка закончена"));
  QVERIFY(pokedDuringRun);
  QVERIFY(progressUpdates > 2);
  QVERIFY(progressOnGuiThread);
  QVERIFY(rig.Dialogs.AllOnGuiThread);
  QVERIFY(f.isVisible());
  QVERIFY(!f.Busy());
  QVERIFY(f.cursor().shape() != Qt::WaitCursor);
  QVERIFY(rig.Dialogs.Modals == 0);  // the Enter pressed while busy went nowhere
  QVERIFY(!rig.SentCommand(cmdDisconnect));
  const auto& memory = rig.Chip.Loader().ProgramMemory();
  QVERIFY(std::equal(tables.begin(), tables.end(), memory.begin() + TableBase));
  QVERIFY(std::equal(program.begin(), program.end(), memory.begin() + ProgramBase));

  QCOMPARE(rig.Dialogs.FileDialogs.size(), std::size_t{1});
  const FileDialogSetup& open = rig.Dialogs.FileDialogs[0];
  QVERIFY(!open.Save);
  QCOMPARE(open.NameFilter, QString::fromUtf8("Программа 572С (*.p572 *.bin)"));
  QCOMPARE(open.DefaultSuffix, QStringLiteral("p572"));
  QCOMPARE(QDir(open.Directory), QDir(QDir::currentPath()));
  QVERIFY(open.FileName.isEmpty());

  // Read it back and save it.
  const QString target = dir.filePath(QStringLiteral("back.p572"));
  rig.Dialogs.FileAnswers.push_back(target);
  Click(f, f.Button2);

  QCOMPARE(f.Label2->text(), QString::fromUtf8("Чтение закончено"));
  QCOMPARE(rig.Dialogs.FileDialogs.size(), std::size_t{2});
  const FileDialogSetup& save = rig.Dialogs.FileDialogs[1];
  QVERIFY(save.Save);
  QCOMPARE(save.NameFilter, QString::fromUtf8("Программа 572С (*.p572)"));
  QCOMPARE(save.DefaultSuffix, QStringLiteral("p572"));
  QCOMPARE(save.FileName, QString::fromUtf8("П572-Х.p572"));
  QVERIFY(rig.Dialogs.Messages.empty());

  const auto saved = ReadAll(target);
  QVERIFY(saved.size() >= HeaderSize);
  const TImageHeader back = DecodeHeader(saved.data());
  QCOMPARE(int(back.Version), 11);
  const ImageLayout backLayout = LocateSections(back);
  QVERIFY(backLayout.Tables.Present && backLayout.Program.Present);
  QVERIFY(backLayout.Tables.Offset + tables.size() <= saved.size());
  QVERIFY(backLayout.Program.Offset + program.size() <= saved.size());
  QVERIFY(
      std::equal(tables.begin(), tables.end(), saved.begin() + static_cast<std::ptrdiff_t>(backLayout.Tables.Offset)));
  QVERIFY(std::equal(program.begin(), program.end(),
                     saved.begin() + static_cast<std::ptrdiff_t>(backLayout.Program.Offset)));

  // The confirmed paths are offered the next time; a cancelled dialog keeps them.
  rig.Dialogs.FileAnswers.push_back(QString());
  Click(f, f.Button1);
  QCOMPARE(rig.Dialogs.FileDialogs.back().FileName, source);
  QCOMPARE(rig.Dialogs.Messages.size(), std::size_t{1});
  QCOMPARE(rig.Dialogs.Messages[0].Caption, QStringLiteral("Vestrel"));
  QCOMPARE(rig.Dialogs.Messages[0].Text, QString::fromUtf8("Файл не выбран"));
  rig.Dialogs.FileAnswers.push_back(QString());
  Click(f, f.Button2);
  QCOMPARE(rig.Dialogs.FileDialogs.back().FileName, target);
}

void WindowTest::ExitAndTitleBarClose_data() {
  QTest::addColumn<bool>("attached");
  QTest::addColumn<bool>("exitButton");
  QTest::newRow("exit with a link") << true << true;
  QTest::newRow("exit without a link") << false << true;
  QTest::newRow("title bar with a link") << true << false;
}

void WindowTest::ExitAndTitleBarClose() {
  QFETCH(bool, attached);
  QFETCH(bool, exitButton);
  sim::ChipConfig chipConfig;
  chipConfig.Attached = attached;
  Rig rig(chipConfig);
  rig.Form->show();
  rig.Chip.ClearLog();

  if (exitButton) {
    QTest::mouseClick(rig.Form->Button6, Qt::LeftButton);
  } else {
    QVERIFY(rig.Form->close());
  }
  QVERIFY(!rig.Form->isVisible());

  const auto& calls = rig.Chip.Calls();
  if (!(attached && exitButton)) {
    QVERIFY(calls.empty());
    QCOMPARE(rig.Chip.IsOpen(), attached);
    return;
  }
  // The disconnect goes out unanswered, then the handle is closed.
  const auto& requests = rig.Chip.Loader().Requests();
  QCOMPARE(requests.size(), std::size_t{1});
  QCOMPARE(requests[0], (std::vector<std::uint8_t>{0x80, 0x22, 0x5D}));
  QVERIFY(calls.size() >= 2);
  QCOMPARE(calls.back().Name, std::string("FT_Close"));
  QCOMPARE(calls[calls.size() - 2].Name, std::string("FT_Write"));
  QCOMPARE(calls[calls.size() - 2].A, 3u);
  for (const auto& call : calls) QVERIFY(call.Name != "FT_Read");
  QVERIFY(!rig.Chip.IsOpen());
}

void WindowTest::AboutBoxIsFreshEachTime() {
  Rig rig;
  std::vector<QPointer<QDialog>> shown;
  std::vector<QUrl> opened;
  rig.Dialogs.OnModal = [&](QDialog& dialog) {
    auto* box = dynamic_cast<TAboutBox*>(&dialog);
    QVERIFY(box != nullptr);
    // Whatever the last showing left behind is gone: it was destroyed on close.
    for (const auto& earlier : shown) QVERIFY(earlier.isNull());
    QVERIFY(!box->property("touched").isValid());
    box->setProperty("touched", true);
    shown.emplace_back(box);

    QCOMPARE(box->windowTitle(), QString::fromUtf8("О программе"));
    QCOMPARE(box->minimumSize(), QSize(298, 213));
    QCOMPARE(box->maximumSize(), QSize(298, 213));
    QCOMPARE(box->ProductName->text(), QStringLiteral("Vestrel"));
    QCOMPARE(box->Version->text(), QString::fromUtf8("Версия 1.3"));
    QCOMPARE(box->Comments->text(), QString::fromUtf8("Загрузчик программ в  БОИ ТВР-572"));
    QVERIFY(box->OKButton->isDefault());
    QVERIFY(!box->ProgramIcon->pixmap().isNull());
    // The presenter's texts, each whole inside the panel.
    const AboutContent about = AboutBoxContent();
    QCOMPARE(box->Copyright->text(), QString::fromStdString(about.Rights));
    QCOMPARE(box->Label1->text(), QString::fromStdString(about.Maker));
    QCOMPARE(box->Label2->text(), QString::fromStdString(about.Credit));
    QVERIFY(box->Label3->text().contains(QString::fromStdString(about.LinkText)));
    for (QLabel* label :
         {box->ProductName, box->Version, box->Copyright, box->Label1, box->Label3, box->Comments, box->Label2}) {
      QVERIFY2(box->Panel1->contentsRect().contains(label->geometry()), qPrintable(label->objectName()));
    }
    // In the middle of the screen, wherever the main window stands.
    const QRect screen = rig.Form->screen()->availableGeometry();
    QVERIFY((box->frameGeometry().center() - screen.center()).manhattanLength() <= 2);

    box->OpenUrl = [&](const QUrl& url) {
      opened.push_back(url);
      return true;
    };
    emit box->Label3->linkActivated(QString());
  };

  Click(*rig.Form, rig.Form->Button5);
  Click(*rig.Form, rig.Form->Button5);

  QCOMPARE(shown.size(), std::size_t{2});
  for (const auto& box : shown) QVERIFY(box.isNull());
  QCOMPARE(opened.size(), std::size_t{2});
  QCOMPARE(opened[0], ShippedDocument(QStringLiteral("operator-guide.html")));
  QVERIFY(!rig.SentCommand(cmdDisconnect));
}

// The link asks the desktop first; where it has no handler the guide shows
// in a window of our own over the box, which stays open.
void WindowTest::GuideInAWindowOfOurOwnWithoutALauncher() {
  TAboutBox box(AboutBoxContent());
  box.show();
  for (const bool launcher : {false, true}) {
    int asked = 0;
    box.OpenUrl = [&](const QUrl& url) {
      ++asked;
      return launcher && url == box.Link;
    };
    int shown = 0;
    bool guide = false;
    QWidget* owner = nullptr;
    auto* timer = new QTimer(&box);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [&] {
      if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != &box) {
        ++shown;
        guide = dynamic_cast<GuideWindow*>(modal) != nullptr;
        owner = modal->parentWidget();
        modal->close();
      }
    });
    timer->start();
    box.Label3Click();
    QTest::qWait(50);  // a window the click should not have opened has shown by now
    delete timer;
    QCOMPARE(asked, 1);
    QVERIFY(box.isVisible());
    if (launcher) {
      QCOMPARE(shown, 0);
    } else {
      QCOMPARE(shown, 1);
      QVERIFY(guide);
      QCOMPARE(owner, &box);
    }
  }
}

void WindowTest::GuideWindowShowsTheShippedGuide() {
  GuideWindow guide(QUrl::fromLocalFile(QStringLiteral(VESTREL_OPERATOR_GUIDE)));
  QCOMPARE(guide.windowTitle(), QString::fromUtf8("Vestrel — руководство оператора"));
  const QString text = guide.Text->toPlainText();
  for (const char* expected : {"Файл не удается открыть", "Файл не удается создать", "Чтение закончено"})
    QVERIFY2(text.contains(QString::fromUtf8(expected)), expected);
  guide.show();
  QVERIFY(guide.screen()->availableGeometry().contains(guide.frameGeometry()));
}

// Every text the status line can show, at its widest, regular and bold,
// fits the line whole (at the window's height): in the window's font where
// that fits, else narrowed for that text alone. The font here is too wide
// for the longest texts, which shows the fault of narrowing every text: the
// short ones would come out condensed too.
void WindowTest::StatusLineHoldsEveryTextWhole() {
  Rig rig;
  TForm1& f = *rig.Form;
  QVERIFY(f.GroupBox3->rect().contains(f.Label2->geometry()));
  const int room = f.Label2->contentsRect().width();
  std::vector<std::string> texts = WorstCaseStatusTexts();
  texts.emplace_back("Устройство не подключено");
  int narrowed = 0;
  for (const bool bold : {false, true}) {
    QFont plain = WindowFont();
    plain.setBold(bold);
    for (const std::string& text : texts) {
      f.ShowStatus(text, bold);
      const QString shown = f.Label2->text();
      QCOMPARE(shown, QString::fromStdString(text));
      QCOMPARE(f.Label2->font().bold(), bold);
      QCOMPARE(f.Label2->font().pixelSize(), WindowFont().pixelSize());
      const int width = QFontMetrics(f.Label2->font()).horizontalAdvance(shown);
      QVERIFY2(width <= room, qPrintable(QStringLiteral("%1: %2 > %3").arg(shown).arg(width).arg(room)));
      if (QFontMetrics(plain).horizontalAdvance(shown) <= room) {
        QVERIFY2(f.Label2->font() == plain, qPrintable(shown + QStringLiteral(": narrowed though it fits")));
      } else {
        ++narrowed;
      }
    }
  }
  // Drawn in fonts of both kinds, or the test shows nothing about narrowing.
  QVERIFY2(narrowed > 0, "no status text too wide for the window's font here");
}

// Enter and Return press the button that has the focus, as Space does.
void WindowTest::EnterPressesTheFocusedButton() {
  Rig rig;
  TForm1& f = *rig.Form;
  f.show();
  QVERIFY(QTest::qWaitForWindowExposed(&f));
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
    f.Button5->setFocus();
    QTest::keyClick(f.Button5, key);
  }
  QCOMPARE(rig.Dialogs.Modals, 3);
  QVERIFY(!rig.SentCommand(cmdDisconnect));
}

namespace {

// Raises an error from inside an event handler.
class Thrower final : public QObject {
 public:
  explicit Thrower(std::string text) : text_(std::move(text)) {}
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) throw std::runtime_error(text_);
    return QObject::event(e);
  }

 private:
  std::string text_;
};

}  // namespace

void WindowTest::HandlerErrorsShownInMessageBox_data() {
  QTest::addColumn<QString>("raised");
  QTest::addColumn<QString>("shown");
  QTest::newRow("full stop appended") << QString::fromUtf8("Сбой окна") << QString::fromUtf8("Сбой окна.");
  QTest::newRow("full stop kept") << QString::fromUtf8("Сбой окна.") << QString::fromUtf8("Сбой окна.");
}

void WindowTest::HandlerErrorsShownInMessageBox() {
  QFETCH(QString, raised);
  QFETCH(QString, shown);
  auto* app = dynamic_cast<VestrelApplication*>(QCoreApplication::instance());
  QVERIFY(app != nullptr);
  FakeDialogs dialogs;
  app->SetDialogs(&dialogs);

  Thrower thrower(raised.toStdString());
  QEvent event(QEvent::User);
  QCoreApplication::sendEvent(&thrower, &event);
  app->SetDialogs(nullptr);

  // The application goes on: the error only became a message box.
  QCOMPARE(dialogs.Messages.size(), std::size_t{1});
  QCOMPARE(dialogs.Messages[0].Caption, QStringLiteral("Vestrel"));
  QCOMPARE(dialogs.Messages[0].Text, shown);
  QCOMPARE(dialogs.Messages[0].Kind, MessageKind::Error);
}

namespace {

// Notes whether anyone opens a FIFO for reading: a writer's non-blocking open
// succeeds only while a reader has it open. Such a reader (a type guess
// looking at the first bytes) would block for good; the watcher then opens
// the FIFO for writing and closes it, so the reader sees an empty file and
// the test ends instead of hanging.
class FifoWatch {
 public:
  explicit FifoWatch(std::string path) : path_(std::move(path)), thread_([this] { Run(); }) {}
  ~FifoWatch() {
    stop_ = true;
    thread_.join();
  }
  bool Opened() const { return opened_; }

 private:
  void Run() {
    while (!stop_) {
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        opened_ = true;
        ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  std::string path_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> opened_{false};
  std::thread thread_;
};

// The names of the entries of a folder opened since the watch began (the
// folder itself, which a listing opens, not counted).
class OpenWatch {
 public:
  explicit OpenWatch(const QString& dir) : fd_(::inotify_init1(IN_NONBLOCK)) {
    if (fd_ >= 0) ::inotify_add_watch(fd_, dir.toLocal8Bit().constData(), IN_OPEN);
  }
  ~OpenWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Valid() const { return fd_ >= 0; }
  QStringList Opened() {
    QStringList names;
    alignas(inotify_event) char buffer[4096];
    ssize_t length = 0;
    while ((length = ::read(fd_, buffer, sizeof buffer)) > 0) {
      for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && !(event->mask & IN_ISDIR)) names.push_back(QString::fromLocal8Bit(event->name));
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return names;
  }

 private:
  int fd_;
};

struct ListedEntry {
  QString Size;  // size, type and date as the operator sees them
  QString Type;
  QString Date;
};

struct ShownFileDialog {
  bool Listed = false;  // every entry listed, its icon and type asked for
  QString FolderType;   // the type shown for the folder "sub" beside them
  QMap<QString, ListedEntry> Entries;
  QStringList CutColumns;  // "column: wants N, has M" for a column narrower than its texts
  QString Filter;          // the file type box's text
  QString Title;
  QStringList Buttons;
};

// Answers the file dialog that is about to open once it lists `entries`
// (full paths in one folder), or after a few seconds; cancels it either way.
void WhenFileDialogLists(const QStringList& entries, ShownFileDialog* shown) {
  auto* timer = new QTimer;
  auto started = std::make_shared<QElapsedTimer>();
  started->start();
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [=] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
      if (started->elapsed() > 10000) timer->deleteLater();  // never opened
      return;
    }
    auto* files = dialog->findChild<QFileSystemModel*>(QStringLiteral("qt_filesystem_model"));
    auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (files == nullptr || view == nullptr) return;
    // What the list shows: the file system model, or a model over it.
    const auto* proxy = qobject_cast<const QAbstractProxyModel*>(view->model());
    const auto shownText = [&](const QModelIndex& index, int column, int role = Qt::DisplayRole) {
      const QModelIndex cell = index.siblingAtColumn(column);
      return proxy != nullptr ? proxy->data(proxy->mapFromSource(cell), role) : files->data(cell, role);
    };
    const QModelIndex folder = files->index(QFileInfo(entries.front()).path() + QStringLiteral("/sub"));
    if (folder.isValid()) shown->FolderType = shownText(folder, 2).toString();
    bool listed = !shown->FolderType.isEmpty();
    for (const QString& entry : entries) {
      const QModelIndex index = files->index(entry);
      listed = listed && index.isValid() && files->fileInfo(index).exists() &&
               !shownText(index, 0, Qt::DecorationRole).isNull() && !shownText(index, 2).toString().isEmpty();
    }
    if (!listed && started->elapsed() < 10000) return;
    shown->Listed = listed;
    for (const QString& entry : entries) {
      const QModelIndex index = files->index(entry);
      if (index.isValid())
        shown->Entries[QFileInfo(entry).fileName()] = {shownText(index, 1).toString(), shownText(index, 2).toString(),
                                                       shownText(index, 3).toString()};
    }
    // Each column as wide as its heading and the texts it lists.
    QApplication::processEvents();  // the rows laid out
    for (int column = 1; column <= 3; ++column) {
      const int wanted = qMax(static_cast<const QAbstractItemView*>(view)->sizeHintForColumn(column),
                              view->header()->sectionSizeHint(column));
      const int has = view->header()->sectionSize(column);
      if (has < wanted) shown->CutColumns << QStringLiteral("%1: wants %2, has %3").arg(column).arg(wanted).arg(has);
    }
    // All of them in the list's width, the names with room for 16 letters.
    const int room = view->viewport()->width();
    if (view->header()->length() > room)
      shown->CutColumns << QStringLiteral("all: want %1, have %2").arg(view->header()->length()).arg(room);
    const int names = view->header()->sectionSize(0);
    if (names < view->fontMetrics().horizontalAdvance(QString(16, QLatin1Char('x'))))
      shown->CutColumns << QStringLiteral("0: has %1").arg(names);
    if (auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
      shown->Filter = types->currentText();
    shown->Title = dialog->windowTitle();
    for (QAbstractButton* button : dialog->findChild<QDialogButtonBox*>()->buttons())
      shown->Buttons.push_back(button->text());
    timer->stop();
    timer->deleteLater();
    dialog->reject();
  });
  timer->start();
}

}  // namespace

// The dialogs list a folder without opening anything in it: neither a FIFO
// nobody writes to nor a file (which stands for /proc/kmsg or a stalled
// network file: reading either blocks). Twice: the second dialog is made in
// the folder the first was in (as when the program was started from /proc,
// or the last file was saved there). Qt's own dialogs speak Russian.
void WindowTest::FileDialogsNeverOpenAFifo() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString fifo = dir.filePath(QStringLiteral("pipe.p572"));
  QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  FifoWatch watch(fifo.toStdString());
  // Listed beside it (the dialogs show no FIFOs, sockets or devices).
  const QString file = dir.filePath(QStringLiteral("unit.p572"));
  {
    QFile plain(file);
    QVERIFY(plain.open(QIODevice::WriteOnly) && plain.write("\x0B\0\0\0\0\0\0\0", 8) == 8);
  }
  QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
  OpenWatch opens(dir.path());
  QVERIFY(opens.Valid());
  QtOperatorDialogs dialogs;

  for (const bool save : {false, true}) {
    FileDialogSetup setup;
    setup.Save = save;
    setup.NameFilter = QString::fromUtf8("Программа 572С (*.p572 *.bin)");
    setup.DefaultSuffix = QStringLiteral("p572");
    setup.Directory = dir.path();  // the second dialog is also made where the first one was
    ShownFileDialog shown;
    WhenFileDialogLists({file}, &shown);
    QVERIFY(!dialogs.ChooseFile(nullptr, setup).has_value());
    QVERIFY2(shown.Listed, save ? "save dialog" : "open dialog");
    QVERIFY2(!watch.Opened(), "a file dialog opened the FIFO to guess its type");
    const QStringList opened = opens.Opened();
    QVERIFY2(opened.isEmpty(), qPrintable(QStringLiteral("opened: ") + opened.join(QLatin1Char(' '))));
    // Button texts without their mnemonic marks, which depend on the desktop.
    const QString buttons = shown.Buttons.join(QLatin1Char('|')).remove(QLatin1Char('&'));
    QVERIFY2(buttons.contains(QString::fromUtf8(save ? "Сохранить" : "Открыть")), qPrintable(buttons));
    QVERIFY2(buttons.contains(QString::fromUtf8("Отмена")), qPrintable(buttons));
    QCOMPARE(shown.FolderType, QString::fromUtf8("Папка"));
    // Dates in Russian; the filter by its caption alone.
    const QString date = shown.Entries.value(QStringLiteral("unit.p572")).Date;
    QVERIFY2(!date.isEmpty() && !date.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))), qPrintable(date));
    QCOMPARE(shown.Filter, QString::fromUtf8("Программа 572С"));
  }
}

// Russian numbers take one of three forms of "байт"; larger sizes go by
// units of 1024 with a decimal comma.
void WindowTest::FileSizesInRussian_data() {
  QTest::addColumn<qint64>("bytes");
  QTest::addColumn<QString>("text");
  const auto row = [](qint64 bytes, const char* text) { QTest::newRow(text) << bytes << QString::fromUtf8(text); };
  row(0, "0 байт");
  row(1, "1 байт");
  row(3, "3 байта");
  row(4, "4 байта");
  row(5, "5 байт");
  row(11, "11 байт");
  row(12, "12 байт");
  row(13, "13 байт");
  row(14, "14 байт");
  row(21, "21 байт");
  row(22, "22 байта");
  row(100, "100 байт");
  row(112, "112 байт");
  row(1023, "1023 байта");
  row(1024, "1,00 КБ");
  row(61960, "60,51 КБ");
  row(122632, "119,76 КБ");
  row(qint64{1} << 20, "1,00 МБ");
  row(qint64{5} << 30, "5,00 ГБ");
}

void WindowTest::FileSizesInRussian() {
  QFETCH(qint64, bytes);
  QFETCH(QString, text);
  QCOMPARE(RussianFileSize(bytes), text);
}

// Through Qt's own dialogs: the sizes as above, the program's files by
// their kind's name, and no column cut short (Russian dates and types are
// longer than the English Qt sizes its columns for).
void WindowTest::FileDialogsListInRussianWhole() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QMap<QString, qint64> sizes = {{QStringLiteral("a.p572"), 3},
                                       {QStringLiteral("b.p572"), 13},
                                       {QStringLiteral("c.bin"), 100},
                                       {QStringLiteral("d.P572"), 61960}};
  QStringList paths;
  for (auto it = sizes.begin(); it != sizes.end(); ++it) {
    QFile file(dir.filePath(it.key()));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(it.value()));
    paths << file.fileName();
  }
  QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
  for (const bool save : {false, true}) {
    FileDialogSetup setup;
    setup.Save = save;
    setup.NameFilter = QString::fromUtf8("Программа 572С (*.p572 *.bin)");
    setup.DefaultSuffix = QStringLiteral("p572");
    setup.Directory = dir.path();
    setup.TypeName = QString::fromUtf8("Программа 572С");
    ShownFileDialog shown;
    WhenFileDialogLists(paths, &shown);
    QVERIFY(!QtOperatorDialogs().ChooseFile(nullptr, setup).has_value());
    QVERIFY2(shown.Listed, save ? "save dialog" : "open dialog");
    for (auto it = sizes.begin(); it != sizes.end(); ++it)
      QCOMPARE(shown.Entries.value(it.key()).Size, RussianFileSize(it.value()));
    QCOMPARE(shown.Entries.value(QStringLiteral("a.p572")).Size, QString::fromUtf8("3 байта"));
    QCOMPARE(shown.Entries.value(QStringLiteral("a.p572")).Type, QString::fromUtf8("Программа 572С"));
    QCOMPARE(shown.Entries.value(QStringLiteral("d.P572")).Type, QString::fromUtf8("Программа 572С"));
    QVERIFY(shown.Entries.value(QStringLiteral("c.bin")).Type != QString::fromUtf8("Программа 572С"));
    QVERIFY2(shown.CutColumns.isEmpty(), qPrintable(shown.CutColumns.join(QStringLiteral("; "))));
  }
}

namespace {

// Types `name` into the file dialog about to open and confirms it. A dialog
// that refuses the name with a box of its own is cancelled; the box's text
// goes to `refusal`.
void TypeIntoFileDialog(const QString& name, QString* refusal) {
  auto* timer = new QTimer;
  auto typed = std::make_shared<bool>(false);
  auto started = std::make_shared<QElapsedTimer>();
  started->start();
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [=] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      *refusal = box->text();
      box->reject();
      return;
    }
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (dialog == nullptr) {
      if (*typed || started->elapsed() > 10000) {
        timer->stop();
        timer->deleteLater();
      }
      return;
    }
    if (*typed) {
      if (refusal->isEmpty() && started->elapsed() < 10000) return;  // still deciding
      dialog->reject();
      return;
    }
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (edit == nullptr) return;
    edit->setText(name);
    *typed = true;
    // Outside this handler: a box the dialog opens runs a loop of its own.
    QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
  });
  timer->start();
}

}  // namespace

// Qt's dialogs let a typed name through that is not there, or lies in a
// folder that is not there: the procedures say what is wrong.
void WindowTest::TypedNamesGetThroughTheFileDialogs_data() {
  QTest::addColumn<bool>("save");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("chosen");
  QTest::newRow("open: a missing file") << false << QStringLiteral("missing") << QStringLiteral("missing.p572");
  QTest::newRow("open: in a missing folder")
      << false << QStringLiteral("gone/missing.p572") << QStringLiteral("gone/missing.p572");
  QTest::newRow("save: in a missing folder") << true << QStringLiteral("gone/out") << QStringLiteral("gone/out.p572");
}

void WindowTest::TypedNamesGetThroughTheFileDialogs() {
  QFETCH(bool, save);
  QFETCH(QString, typed);
  QFETCH(QString, chosen);
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  FileDialogSetup setup;
  setup.Save = save;
  setup.NameFilter = QString::fromUtf8("Программа 572С (*.p572 *.bin)");
  setup.DefaultSuffix = QStringLiteral("p572");
  setup.Directory = dir.path();
  QString refusal;
  TypeIntoFileDialog(dir.filePath(typed), &refusal);
  const std::optional<QString> got = QtOperatorDialogs().ChooseFile(nullptr, setup);
  QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
  QCOMPARE(got.value_or(QString()), dir.filePath(chosen));
}

// Through the window: the open dialog takes the name, the upload cannot
// open the file and says so.
void WindowTest::TypedMissingNameGivesTheOperatorsText() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  Rig rig;
  rig.Dialogs.QtFileDialogs = true;
  rig.Form->show();
  QString refusal;
  TypeIntoFileDialog(dir.filePath(QStringLiteral("missing.p572")), &refusal);
  Click(*rig.Form, rig.Form->Button1);
  QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
  QCOMPARE(rig.Dialogs.Messages.size(), std::size_t{1});
  QCOMPARE(rig.Dialogs.Messages[0].Text, QString::fromUtf8("Файл не удается открыть"));
  QCOMPARE(rig.Dialogs.Messages[0].Caption, QStringLiteral("Vestrel"));
}

// A short text must not leave the title bar too narrow for the caption.
void WindowTest::MessageBoxKeepsItsCaptionWhole() {
  QtOperatorDialogs dialogs;
  int width = 0;
  int plainWidth = 0;
  QString okText;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    QVERIFY(box != nullptr);
    width = box->width();
    QMessageBox plain(QMessageBox::NoIcon, box->windowTitle(), box->text(), QMessageBox::Ok);
    plain.show();
    plainWidth = plain.width();
    okText = box->button(QMessageBox::Ok)->text();
    box->accept();
  });
  dialogs.Message(nullptr, QStringLiteral("Vestrel"), QString::fromUtf8("Файл не выбран"), MessageKind::Information);
  QFont title = QApplication::font();
  title.setBold(true);
  QVERIFY2(width >= QFontMetrics(title).horizontalAdvance(QStringLiteral("Vestrel")) + 120,
           qPrintable(QString::number(width)));
  QVERIFY2(width > plainWidth, qPrintable(QStringLiteral("%1 %2").arg(width).arg(plainWidth)));
  QVERIFY(!okText.isEmpty());
}

// The arguments as Qt gives them reach the shared reading whole, in UTF-8.
void WindowTest::ArgumentsOtherThanTheWindowsAreIgnored_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<QString>("backend");
  QTest::addColumn<QString>("screenshot");
  QTest::addColumn<QStringList>("ignored");
  const QString usb = QStringLiteral("auto");
  const QString block = QStringLiteral("sim:block");
  const QString image = QStringLiteral("sim:image");
  QTest::newRow("none") << QStringList{} << usb << QString() << QStringList{};
  QTest::newRow("simulate") << QStringList{"--simulate"} << block << QString() << QStringList{};
  QTest::newRow("simulate=block") << QStringList{"--simulate=block"} << block << QString() << QStringList{};
  QTest::newRow("simulate=image") << QStringList{"--simulate=image"} << image << QString() << QStringList{};
  QTest::newRow("a file from an association")
      << QStringList{"/home/op/П572-Х.p572"} << usb << QString() << QStringList{"/home/op/П572-Х.p572"};
  QTest::newRow("stray around simulate") << QStringList{"-x", "--simulate=image", "--simulate=other"} << image
                                         << QString() << QStringList{"-x", "--simulate=other"};
  QTest::newRow("screenshot") << QStringList{"--simulate", "--screenshot", "снимок.png"} << block << "снимок.png"
                              << QStringList{};
  QTest::newRow("screenshot without a file")
      << QStringList{"--screenshot"} << usb << QString() << QStringList{"--screenshot"};
}

void WindowTest::ArgumentsOtherThanTheWindowsAreIgnored() {
  QFETCH(QStringList, args);
  QFETCH(QString, backend);
  QFETCH(QString, screenshot);
  QFETCH(QStringList, ignored);
  args.prepend(QStringLiteral("vestrel"));
  const WindowArguments read = ReadWindowArguments(Utf8Arguments(args));
  QCOMPARE(QString::fromStdString(read.Device.Name), backend);
  QCOMPARE(QString::fromStdString(read.Screenshot), screenshot);
  QStringList readIgnored;
  for (const std::string& arg : read.Ignored) readIgnored.push_back(QString::fromStdString(arg));
  QCOMPARE(readIgnored, ignored);
}

void WindowTest::MissingDisplayFoundBeforeQtStarts_data() {
  QTest::addColumn<QString>("platformArgument");
  QTest::addColumn<QString>("qpaPlatform");
  QTest::addColumn<QString>("display");
  QTest::addColumn<QString>("wayland");
  QTest::addColumn<bool>("missing");
  QTest::newRow("nothing set") << ""
                               << ""
                               << ""
                               << "" << true;
  QTest::newRow("X11 display") << ""
                               << ""
                               << ":0"
                               << "" << false;
  QTest::newRow("Wayland display") << ""
                                   << ""
                                   << ""
                                   << "wayland-0" << false;
  QTest::newRow("xcb chosen, only Wayland") << ""
                                            << "xcb"
                                            << ""
                                            << "wayland-0" << true;
  QTest::newRow("wayland chosen, only X11") << ""
                                            << "wayland"
                                            << ":0"
                                            << "" << true;
  QTest::newRow("either of a list") << ""
                                    << "wayland;xcb"
                                    << ":0"
                                    << "" << false;
  QTest::newRow("xcb with options") << ""
                                    << "xcb:nograb"
                                    << ":1"
                                    << "" << false;
  QTest::newRow("offscreen needs none") << ""
                                        << "offscreen"
                                        << ""
                                        << "" << false;
  QTest::newRow("argument over variable") << "offscreen"
                                          << "xcb"
                                          << ""
                                          << "" << false;
  QTest::newRow("argument xcb, no display") << "xcb"
                                            << "offscreen"
                                            << ""
                                            << "" << true;
}

void WindowTest::MissingDisplayFoundBeforeQtStarts() {
  QFETCH(QString, platformArgument);
  QFETCH(QString, qpaPlatform);
  QFETCH(QString, display);
  QFETCH(QString, wayland);
  QFETCH(bool, missing);
  DisplayEnvironment env;
  env.PlatformArgument = platformArgument.toStdString();
  env.QpaPlatform = qpaPlatform.toStdString();
  env.Display = display.toStdString();
  env.WaylandDisplay = wayland.toStdString();
  QCOMPARE(MissingDisplay(env).has_value(), missing);
}

int main(int argc, char** argv) {
  VestrelApplication app(argc, argv);
  WindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "window_test.moc"
