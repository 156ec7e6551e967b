#pragma once
// A window for tests: records every window operation in order, answers the
// dialogs as scripted, and holds the four check boxes. With `record` off it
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
  bool record = true;  // keep `log` and `positions`
  // Everything in call order: "status:TEXT", "repaintStatus", "repaintWindow",
  // "max:N", "pos:N", "message:TEXT", "open", "save".
  std::vector<std::string> log;
  std::string status;
  int max = 100;
  int position = 0;
  std::vector<std::string> messages;
  std::vector<int> positions;  // every position set, in order
  std::map<CheckBox, bool> boxes{{CheckBox::UploadProgram, true},
                                 {CheckBox::UploadSettings, false},
                                 {CheckBox::ReadProgram, true},
                                 {CheckBox::ReadSettings, false}};
  // The file the open dialog confirms; nullopt: the operator cancels.
  std::optional<std::string> openAnswer;
  std::string openName;
  std::optional<std::string> saveAnswer;
  std::string saveName = "П572-Х.p572";
  std::string lastInitialDir;

  void SetStatus(const std::string& text) override {
    status = text;
    Log("status:", text);
  }
  void RepaintStatus() override { Log("repaintStatus"); }
  void RepaintWindow() override { Log("repaintWindow"); }
  int ProgressMax() override { return max; }
  void SetProgressMax(int value) override {
    max = value;
    if (record) Log("max:", std::to_string(value));
  }
  int ProgressPosition() override { return position; }
  void SetProgressPosition(int value) override {
    position = value;
    if (!record) return;
    positions.push_back(value);
    Log("pos:", std::to_string(value));
  }
  void ShowMessage(const std::string& text) override {
    messages.push_back(text);
    Log("message:", text);
  }
  bool IsChecked(CheckBox box) override { return boxes[box]; }
  void ExecuteOpenDialog(const std::string& initialDir, const std::function<void()>& accepted) override {
    Log("open");
    lastInitialDir = initialDir;
    if (openAnswer) {
      openName = *openAnswer;
      accepted();
    }
  }
  std::string OpenDialogFileName() override { return openName; }
  bool ExecuteSaveDialog(const std::string& initialDir) override {
    Log("save");
    lastInitialDir = initialDir;
    if (!saveAnswer) return false;
    saveName = *saveAnswer;
    return true;
  }
  std::string SaveDialogFileName() override { return saveName; }

  void Choose(bool uploadProgram, bool uploadSettings, bool readProgram, bool readSettings) {
    boxes[CheckBox::UploadProgram] = uploadProgram;
    boxes[CheckBox::UploadSettings] = uploadSettings;
    boxes[CheckBox::ReadProgram] = readProgram;
    boxes[CheckBox::ReadSettings] = readSettings;
  }

  // The texts announced as steps (set, then painted at once).
  std::vector<std::string> Announced() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i + 1 < log.size(); ++i)
      if (log[i].rfind("status:", 0) == 0 && log[i + 1] == "repaintStatus") out.push_back(log[i].substr(7));
    return out;
  }

 private:
  void Log(const char* what, const std::string& text = {}) {
    if (record) log.push_back(what + text);
  }
};

}  // namespace vestrel::testing
