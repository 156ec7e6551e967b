#pragma once
// A silent window for the fuzz targets: answers the open dialog with a fixed
// file, cancels the save dialog, and keeps nothing but the last status text.

#include <string>

#include "core/window_ops.h"

namespace vestrel::fuzz {

class FuzzWindow final : public WindowOps {
 public:
  std::string status;
  std::string openName;
  bool program = false;
  bool settings = false;
  int max = 0;
  int position = 0;

  void SetStatus(const std::string& text) override { status = text; }
  void RepaintStatus() override {}
  void RepaintWindow() override {}
  int ProgressMax() override { return max; }
  void SetProgressMax(int value) override { max = value; }
  int ProgressPosition() override { return position; }
  void SetProgressPosition(int value) override { position = value; }
  void ShowMessage(const std::string& text) override { status = text; }
  bool IsChecked(CheckBox box) override {
    return (box == CheckBox::UploadProgram || box == CheckBox::ReadProgram) ? program : settings;
  }
  void ExecuteOpenDialog(const std::string&, const std::function<void()>& accepted) override { accepted(); }
  std::string OpenDialogFileName() override { return openName; }
  bool ExecuteSaveDialog(const std::string&) override { return false; }
  std::string SaveDialogFileName() override { return {}; }
};

}  // namespace vestrel::fuzz
