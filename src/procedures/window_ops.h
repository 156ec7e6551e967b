#pragma once
// What the procedures need of the operator's window. The Qt window, the
// command line and the tests each implement it; the procedures talk to the
// operator through nothing else.
//
// Contract:
//  - Texts are UTF-8.
//  - SetStatus replaces the status text; it shows at the latest when the
//    procedure has returned. RepaintStatus shows it at once (the procedure is
//    about to block on the device). RepaintWindow shows everything at once.
//  - The progress bar runs from 0 to its maximum. Procedures raise the maximum
//    in steps (ProgressMax, then SetProgressMax) and advance the position by
//    the bytes each block moves (ProgressPosition, then SetProgressPosition);
//    SetProgressPosition shows the new position at once. Maxima go far above
//    65535. The position can stop short of the maximum; every procedure that
//    ends normally sets it back to 0.
//  - ShowMessage is modal: it returns once the operator has dismissed it.
//  - The dialogs are modal too. ExecuteOpenDialog calls `accepted` (the
//    dialog's accept handler) when the operator confirms a file, before it
//    closes; a confirmed dialog keeps the file's full path as its file name,
//    a cancelled one keeps the name it had.
//  - The check boxes are read at the moment a procedure needs them.

#include <functional>
#include <string>

#include "progress/progress.h"

namespace vestrel {

enum class CheckBox {
  UploadProgram,   // CheckBox1 "Программа" in "Загрузка"
  UploadSettings,  // CheckBox3 "Настройки" in "Загрузка"
  ReadProgram,     // CheckBox4 "Программа" in "Считывание"
  ReadSettings,    // CheckBox6 "Настройки" in "Считывание"
};

class WindowOps : public Progress {
 public:
  virtual void SetStatus(const std::string& text) = 0;
  virtual void RepaintStatus() = 0;
  virtual void RepaintWindow() = 0;
  virtual int ProgressMax() = 0;
  virtual void SetProgressMax(int value) = 0;
  virtual void ShowMessage(const std::string& text) = 0;

  virtual bool IsChecked(CheckBox box) = 0;

  // OpenDialog1: filter "Программа 572С|*.p572;*.bin", default extension p572.
  virtual void ExecuteOpenDialog(const std::string& initialDir, const std::function<void()>& accepted) = 0;
  virtual std::string OpenDialogFileName() = 0;
  // SaveDialog1: filter "Программа 572С|*.p572", default extension p572,
  // default name "П572-Х.p572", no question before replacing a file.
  // Returns true when the operator confirmed a name.
  virtual bool ExecuteSaveDialog(const std::string& initialDir) = 0;
  virtual std::string SaveDialogFileName() = 0;
  // The save's temporary beside the file: `exists` the moment it is made,
  // not once it has taken the file's name or been removed. A front end that
  // can be ended at once removes it on its way out; nothing by default.
  virtual void SaveTemporary(const std::string& /*path*/, bool /*exists*/) {}
};

}  // namespace vestrel
