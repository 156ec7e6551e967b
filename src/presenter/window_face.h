#pragma once
// What the operator's window is asked to do by its presenter: draw, ask and
// close. A face (the Qt window, the Win32 window, a test's fake) implements
// it with its own controls and dialogs and forwards the operator's input to
// the presenter; it decides nothing itself.
//
// Threads: every call below but PostToWindowThread comes on the window's
// thread. The modal ones (ShowMessage, AskForFile, ShowAboutBox) run their
// own loop and return once the operator has closed them; while they are
// shown the window keeps painting.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vestrel {

enum class MessageKind {
  Information,  // a procedure's message: "Файл не удается открыть"
  Error,        // an error raised inside a handler or while starting
};

// A file dialog as the presenter asks for it. Texts are UTF-8.
struct FileRequest {
  bool Save = false;                  // the save dialog (else the open dialog)
  std::string Caption;                // the filter's caption, shown alone: "Программа 572С"
  std::vector<std::string> Patterns;  // "*.p572", "*.bin"
  std::string DefaultExtension;       // "p572": added to a typed name that has none
  std::string Directory;              // where it opens
  std::string FileName;               // the name it offers (a full path after a confirmed showing)
};

// The about box's content; where each text stands is the face's.
struct AboutContent {
  std::string Caption;      // "О программе"
  std::string ProductName;  // "Vestrel"
  std::string Version;      // "Версия 1.3"
  std::string Rights;       // the rights notice
  std::string Maker;        // the maker's name
  std::string LinkText;     // what Label3 shows: "Руководство оператора"
  std::string Link;         // what it opens: the operator's guide shipped with the program, by its file
                            // name ("operator-guide.html"); the face finds it where it is installed
  std::string Comments;     // "Загрузчик программ в  БОИ ТВР-572"
  std::string Credit;       // the developer credit
};

class WindowFace {
 public:
  virtual ~WindowFace() = default;

  // The status line Label2 with this text, bold or regular, drawn at once.
  virtual void ShowStatus(const std::string& text, bool bold) = 0;
  // ProgressBar1 from 0 to `maximum` at `position` (0 <= position <= maximum), drawn at once.
  virtual void ShowProgress(int maximum, int position) = 0;
  // While busy the window paints but takes no input and shows the wait
  // cursor; no control is disabled.
  virtual void ShowBusy(bool busy) = 0;
  // A modal message box with one OK button.
  virtual void ShowMessage(const std::string& caption, const std::string& text, MessageKind kind) = 0;
  // A modal file dialog: the confirmed file's full path, or nothing when the
  // operator cancelled. An existing file is replaced without a question.
  virtual std::optional<std::string> AskForFile(const FileRequest& request) = 0;
  // The about box, modal, a fresh one each time.
  virtual void ShowAboutBox(const AboutContent& content) = 0;
  // Closes the main window, which ends the program.
  virtual void CloseWindow() = 0;
  // The platform's short warning sound: an attempt to close the window was
  // refused (a procedure runs). Nothing else changes.
  virtual void Beep() = 0;

  // Callable from any thread: runs `work` on the window's thread soon, in
  // the order posted, while the window's loop runs.
  virtual void PostToWindowThread(std::function<void()> work) = 0;
};

}  // namespace vestrel
