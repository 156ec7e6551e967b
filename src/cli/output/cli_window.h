#pragma once
// The command line's stand-in for the main window: the procedures report
// through it exactly as through the window. Status texts and progress go to
// the console; the check boxes come from --program/--settings; the save
// dialog "confirms" the -o path. The open dialog is never confirmed: an
// upload is handed the FILE argument's bytes, read before the device was
// opened, and shows no dialog.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "cli/output/console.h"
#include "procedures/window_ops.h"

namespace vestrel::cli {

struct WindowChoices {
  bool UploadProgram = true;    // CheckBox1
  bool UploadSettings = false;  // CheckBox3
  bool ReadProgram = true;      // CheckBox4
  bool ReadSettings = false;    // CheckBox6
  std::string SaveFile;         // empty: the save dialog is cancelled
  // The bytes the run will really move, when known; shown in place of the
  // procedure's own maximum, which can stand above what is ever reached.
  long long ExpectedBytes = 0;
  // Told of the save's temporary (WindowOps::SaveTemporary), when set.
  std::function<void(const std::string&, bool)> SaveTemporary;
};

class CliWindow final : public WindowOps {
 public:
  CliWindow(Console& console, std::size_t slot, std::string serial, WindowChoices choices);

  void SetStatus(const std::string& text) override { status_ = text; }
  void RepaintStatus() override;
  void RepaintWindow() override;
  int ProgressMax() override { return max_; }
  void SetProgressMax(int value) override {
    max_ = value;
    maxSet_ = true;
  }
  int ProgressPosition() override { return position_; }
  void SetProgressPosition(int value) override;
  void ShowMessage(const std::string& text) override;
  bool IsChecked(CheckBox box) override;
  void ExecuteOpenDialog(const std::string& initialDir, const std::function<void()>& accepted) override;
  std::string OpenDialogFileName() override { return {}; }
  bool ExecuteSaveDialog(const std::string& initialDir) override;
  std::string SaveDialogFileName() override { return saveName_; }
  void SaveTemporary(const std::string& path, bool exists) override {
    if (choices_.SaveTemporary) choices_.SaveTemporary(path, exists);
  }

  const std::string& Status() const { return status_; }
  const std::vector<std::string>& Messages() const { return messages_; }
  bool SaveDialogShown() const { return saveShown_; }

 private:
  JsonObject EventBase(const char* kind) const;
  void ReportProgress();

  Console& console_;
  std::size_t slot_;
  std::string serial_;
  WindowChoices choices_;
  std::string status_;
  int max_ = 100;
  int position_ = 0;
  bool maxSet_ = false;
  int lastPercent_ = -1;
  std::vector<std::string> messages_;
  std::string saveName_;
  bool saveShown_ = false;
};

}  // namespace vestrel::cli
