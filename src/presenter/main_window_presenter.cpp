#include "presenter/main_window_presenter.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "core/texts.h"
#include "link/event_char_switch.h"
#include "procedures/read_back.h"
#include "procedures/startup.h"
#include "procedures/upload.h"

namespace vestrel {

namespace {

std::size_t Index(CheckBox box) {
  return static_cast<std::size_t>(box);
}

// One axis of PlaceMainWindow: `wanted` when [wanted, wanted + size) lies in
// [start, start + length), else moved inside; the start wins when size > length.
int PlaceOnAxis(int wanted, int size, int start, int length) {
  return std::max(start, std::min(wanted, start + length - size));
}

}  // namespace

AboutContent AboutBoxContent() {
  AboutContent about;
  about.Caption = "О программе";
  about.ProductName = "Vestrel";
  about.Version = "Версия 1.3";
  about.Rights = "© 2026, все права защищены";
  about.Maker = "Проект Vestrel";
  // The program has no web page of its own; its guide comes with it.
  about.LinkText = "Руководство оператора";
  about.Link = "operator-guide.html";
  about.Comments = "Загрузчик программ в  БОИ ТВР-572";
  about.Credit = "Разработка: участники проекта Vestrel";
  return about;
}

std::string ErrorBoxText(std::string text) {
  if (text.empty() || text.back() != '.') text += '.';
  return text;
}

ScreenPoint PlaceMainWindow(const ScreenArea& available, int frameWidth, int frameHeight) {
  return ScreenPoint{PlaceOnAxis(MainWindowPosition.Left, frameWidth, available.Left, available.Width),
                     PlaceOnAxis(MainWindowPosition.Top, frameHeight, available.Top, available.Height)};
}

// The window operations as a procedure on the worker thread sees them. What
// the operator must see at once, and every dialog, is carried over to the
// window's thread; the worker waits there for what it needs back.
class MainWindowPresenter::Operations final : public WindowOps {
 public:
  explicit Operations(MainWindowPresenter& presenter) : p_(presenter) {}

  void SetStatus(const std::string& text) override {
    std::lock_guard lock(p_.mutex_);
    p_.status_ = text;
  }
  void RepaintStatus() override {
    OnWindowThread([this] { p_.DrawStatus(); });
  }
  void RepaintWindow() override {
    OnWindowThread([this] {
      p_.DrawStatus();
      p_.face_.ShowProgress(p_.ProgressMaximum(), p_.ProgressPositionNow());
    });
  }
  int ProgressMax() override { return p_.ProgressMaximum(); }
  // A progress control keeps its position within 0..Maximum.
  void SetProgressMax(int value) override {
    std::lock_guard lock(p_.mutex_);
    p_.progressMax_ = std::max(value, 0);
    p_.progressPosition_ = std::clamp(p_.progressPosition_, 0, p_.progressMax_);
  }
  int ProgressPosition() override { return p_.ProgressPositionNow(); }
  void SetProgressPosition(int value) override {
    int maximum = 0;
    int position = 0;
    {
      std::lock_guard lock(p_.mutex_);
      p_.progressPosition_ = std::clamp(value, 0, p_.progressMax_);
      maximum = p_.progressMax_;
      position = p_.progressPosition_;
    }
    // Shown at once; the worker need not wait for the drawing.
    WindowFace* face = &p_.face_;
    face->PostToWindowThread([face, maximum, position] { face->ShowProgress(maximum, position); });
  }
  // A dialog or message box runs its own loop, in which the window paints as
  // usual: the text set last shows behind it, not the step before.
  void ShowMessage(const std::string& text) override {
    OnWindowThread([this, &text] {
      p_.DrawPendingStatus();
      p_.face_.ShowMessage(ProgramTitle, text, MessageKind::Information);
    });
  }
  bool IsChecked(CheckBox box) override { return p_.Checked(box); }

  void ExecuteOpenDialog(const std::string& initialDir, const std::function<void()>& accepted) override {
    OnWindowThread([&] {
      FileRequest request;
      request.Save = false;
      request.Caption = "Программа 572С";
      request.Patterns = {"*.p572", "*.bin"};
      request.DefaultExtension = "p572";
      request.Directory = initialDir;
      request.FileName = OpenDialogFileName();
      p_.DrawPendingStatus();
      const std::optional<std::string> chosen = p_.face_.AskForFile(request);
      if (!chosen) return;
      {
        std::lock_guard lock(p_.mutex_);
        p_.openFileName_ = *chosen;
      }
      if (accepted) accepted();  // OpenDialog1CanClose
    });
  }
  std::string OpenDialogFileName() override {
    std::lock_guard lock(p_.mutex_);
    return p_.openFileName_;
  }
  bool ExecuteSaveDialog(const std::string& initialDir) override {
    bool confirmed = false;
    OnWindowThread([&] {
      FileRequest request;
      request.Save = true;
      request.Caption = "Программа 572С";
      request.Patterns = {"*.p572"};
      request.DefaultExtension = "p572";
      request.Directory = initialDir;
      request.FileName = SaveDialogFileName();
      p_.DrawPendingStatus();
      const std::optional<std::string> chosen = p_.face_.AskForFile(request);
      if (!chosen) return;
      std::lock_guard lock(p_.mutex_);
      p_.saveFileName_ = *chosen;
      confirmed = true;
    });
    return confirmed;
  }
  std::string SaveDialogFileName() override {
    std::lock_guard lock(p_.mutex_);
    return p_.saveFileName_;
  }

 private:
  // Runs `work` on the window's thread and waits until it has run. An error
  // it raises there (a dialog the toolkit cannot open) comes back here, so
  // that the procedure ends with it instead of waiting for ever.
  void OnWindowThread(const std::function<void()>& work) {
    if (std::this_thread::get_id() == p_.windowThread_) {
      work();
      return;
    }
    struct Pending {
      std::mutex Mutex;
      std::condition_variable Done;
      bool Finished = false;
      std::exception_ptr Error;
    };
    auto pending = std::make_shared<Pending>();
    p_.face_.PostToWindowThread([pending, &work] {
      std::exception_ptr error;
      try {
        work();
      } catch (...) {
        error = std::current_exception();
      }
      std::lock_guard lock(pending->Mutex);
      pending->Error = error;
      pending->Finished = true;
      pending->Done.notify_all();
    });
    std::unique_lock lock(pending->Mutex);
    pending->Done.wait(lock, [&] { return pending->Finished; });
    if (pending->Error) std::rethrow_exception(pending->Error);
  }

  MainWindowPresenter& p_;
};

MainWindowPresenter::MainWindowPresenter(Device& device, WindowFace& face)
    : device_(device), face_(face), windowThread_(std::this_thread::get_id()) {
  checked_[Index(CheckBox::UploadProgram)] = true;
  checked_[Index(CheckBox::UploadSettings)] = false;
  checked_[Index(CheckBox::ReadProgram)] = true;
  checked_[Index(CheckBox::ReadSettings)] = false;
}

MainWindowPresenter::~MainWindowPresenter() {
  if (worker_.joinable()) worker_.join();
}

void MainWindowPresenter::Start() {
  device_.Link.UseEventChar(EventCharWanted(std::getenv(EventCharVariable)));
  const Outcome start = ConnectAtStartup(device_);
  {
    std::lock_guard lock(mutex_);
    if (LinkFailedToOpen(start)) bold_ = true;  // for the rest of the run
    status_ = vestrel::StatusText(start);
    last_ = start;
  }
  DrawStatus();
  face_.ShowProgress(ProgressMaximum(), ProgressPositionNow());
}

bool MainWindowPresenter::Checked(CheckBox box) const {
  return checked_[Index(box)].load();
}

void MainWindowPresenter::SetChecked(CheckBox box, bool ticked) {
  if (busy_) return;
  checked_[Index(box)] = ticked;
}

void MainWindowPresenter::Button1Click() {
  // No generation guard: the file's header chooses the commands, as it always
  // did. The image loader's whole images are read back and compared, so that
  // "Запись и проверка закончена" holds there as it does on the block loader.
  RunProcedure(+[](Device& device, WindowOps& window) {
    UploadOptions options;
    options.ReadBackImages = true;
    return RunUpload(device, window, options);
  });
}

void MainWindowPresenter::Button2Click() {
  RunProcedure(&RunReadBack);
}

void MainWindowPresenter::Button5Click() {
  if (busy_) return;
  face_.ShowAboutBox(AboutBoxContent());
}

void MainWindowPresenter::Button6Click() {
  if (busy_) return;
  device_.Link.CloseLink();
  face_.CloseWindow();
}

bool MainWindowPresenter::CloseQuery() {
  if (busy_) face_.Beep();
  return !busy_;
}

std::string MainWindowPresenter::StatusText() const {
  std::lock_guard lock(mutex_);
  return status_;
}

bool MainWindowPresenter::StatusBold() const {
  std::lock_guard lock(mutex_);
  return bold_;
}

int MainWindowPresenter::ProgressMaximum() const {
  std::lock_guard lock(mutex_);
  return progressMax_;
}

int MainWindowPresenter::ProgressPositionNow() const {
  std::lock_guard lock(mutex_);
  return progressPosition_;
}

std::optional<Outcome> MainWindowPresenter::LastOutcome() const {
  std::lock_guard lock(mutex_);
  return last_;
}

void MainWindowPresenter::RunProcedure(Outcome (*procedure)(Device&, WindowOps&)) {
  if (busy_) return;
  busy_ = true;
  if (worker_.joinable()) worker_.join();
  face_.ShowBusy(true);
  worker_ = std::thread([this, procedure] {
    std::optional<Outcome> outcome;  // none when the procedure threw
    std::string error;
    try {
      Operations operations(*this);
      outcome = procedure(device_, operations);
    } catch (const std::exception& e) {
      error = e.what();
    } catch (...) {
      error = "Неизвестная ошибка";
    }
    face_.PostToWindowThread([this, outcome, error] { Finish(outcome, error); });
  });
}

// Back on the window's thread once the procedure has returned: the failure or
// end text it set shows now, and input is taken again.
void MainWindowPresenter::Finish(const std::optional<Outcome>& outcome, const std::string& error) {
  if (worker_.joinable()) worker_.join();
  {
    std::lock_guard lock(mutex_);
    if (error.empty()) last_ = outcome;
  }
  DrawStatus();
  face_.ShowProgress(ProgressMaximum(), ProgressPositionNow());
  busy_ = false;
  face_.ShowBusy(false);
  if (!error.empty()) ShowError(error);
}

void MainWindowPresenter::DrawStatus() {
  drawnStatus_ = StatusText();
  drawnBold_ = StatusBold();
  face_.ShowStatus(drawnStatus_, drawnBold_);
}

void MainWindowPresenter::DrawPendingStatus() {
  if (StatusText() != drawnStatus_ || StatusBold() != drawnBold_) DrawStatus();
}

void MainWindowPresenter::ShowError(const std::string& text) {
  face_.ShowMessage(ProgramTitle, ErrorBoxText(text), MessageKind::Error);
}

}  // namespace vestrel
