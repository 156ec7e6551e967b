#pragma once
// A window for tests: records every window operation in order, answers the
// dialogs as scripted, and holds the four check boxes. With `Record` off it
// keeps only the current state (status, progress, messages, dialog answers),
// for the fuzz targets and the benchmarks, which call it millions of times.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "procedures/window_ops.h"

namespace vestrel::testing {

class RecordingWindow : public WindowOps {
 public:
  bool Record = true;  // keep `Log` and `Positions`
  // Everything in call order: "status:TEXT", "repaintStatus", "repaintWindow",
  // "max:N", "pos:N", "message:TEXT", "open", "save".
  std::vector<std::string> Log;
  std::string Status;
  int Max = 100;
  int Position = 0;
  std::vector<std::string> Messages;
  std::vector<int> Positions;  // every position set, in order
  std::map<CheckBox, bool> Boxes{{CheckBox::UploadProgram, true},
                                 {CheckBox::UploadSettings, false},
                                 {CheckBox::ReadProgram, true},
                                 {CheckBox::ReadSettings, false}};
  // The file the open dialog confirms; nullopt: the operator cancels.
  std::optional<std::string> OpenAnswer;
  std::string OpenName;
  std::optional<std::string> SaveAnswer;
  std::string SaveName = "П572-Х.p572";
  std::string LastInitialDir;

  void SetStatus(const std::string& text) override {
    Status = text;
    Note("status:", text);
  }
  void RepaintStatus() override { Note("repaintStatus"); }
  void RepaintWindow() override { Note("repaintWindow"); }
  int ProgressMax() override { return Max; }
  void SetProgressMax(int value) override {
    Max = value;
    if (Record) Note("max:", std::to_string(value));
  }
  int ProgressPosition() override { return Position; }
  void SetProgressPosition(int value) override {
    Position = value;
    if (!Record) return;
    Positions.push_back(value);
    Note("pos:", std::to_string(value));
  }
  void ShowMessage(const std::string& text) override {
    Messages.push_back(text);
    Note("message:", text);
  }
  bool IsChecked(CheckBox box) override { return Boxes[box]; }
  void ExecuteOpenDialog(const std::string& initialDir, const std::function<void()>& accepted) override {
    Note("open");
    LastInitialDir = initialDir;
    if (OpenAnswer) {
      OpenName = *OpenAnswer;
      accepted();
    }
  }
  std::string OpenDialogFileName() override { return OpenName; }
  bool ExecuteSaveDialog(const std::string& initialDir) override {
    Note("save");
    LastInitialDir = initialDir;
    if (!SaveAnswer) return false;
    SaveName = *SaveAnswer;
    return true;
  }
  std::string SaveDialogFileName() override { return SaveName; }

  void Choose(bool uploadProgram, bool uploadSettings, bool readProgram, bool readSettings) {
    Boxes[CheckBox::UploadProgram] = uploadProgram;
    Boxes[CheckBox::UploadSettings] = uploadSettings;
    Boxes[CheckBox::ReadProgram] = readProgram;
    Boxes[CheckBox::ReadSettings] = readSettings;
  }

  // The texts announced as steps (set, then painted at once).
  std::vector<std::string> Announced() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i + 1 < Log.size(); ++i)
      if (Log[i].rfind("status:", 0) == 0 && Log[i + 1] == "repaintStatus") out.push_back(Log[i].substr(7));
    return out;
  }

 private:
  void Note(const char* what, const std::string& text = {}) {
    if (Record) Log.push_back(what + text);
  }
};

}  // namespace vestrel::testing
