// The window operations through which the procedures report. Each one runs
// on the window's thread and has taken effect when it returns.

#include <algorithm>

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QProgressBar>

#include "qt/error_box.h"
#include "qt/operator_dialogs.h"
#include "qt/main_window.h"

namespace vestrel::qt {

namespace {

// Opening lists both extensions, while saving offers p572 alone, which is also the suffix added to
// a name typed without one.
const char* const OpenFilter = "Программа 572С (*.p572 *.bin)";
const char* const SaveFilter = "Программа 572С (*.p572)";
const char* const DefaultSuffix = "p572";

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void TForm1::SetStatus(const std::string& text) {
  // The lambda here and those below capture locals by reference, so OnGui must have run them
  // before it returns.
  OnGui([&] { Label2->setText(FromUtf8(text)); });
}

void TForm1::RepaintStatus() {
  OnGui([&] { Label2->repaint(); });
}

void TForm1::RepaintWindow() {
  OnGui([&] { repaint(); });
}

// QProgressBar ignores a value outside its range and resets itself when the
// range no longer holds its value; the procedures read back what they set, so
// the bar behaves like a native progress control: the position is kept within
// 0..maximum.
int TForm1::ProgressMax() {
  int value = 0;
  OnGui([&] { value = ProgressBar1->maximum(); });
  return value;
}

void TForm1::SetProgressMax(int value) {
  OnGui([&] {
    // The old position is read before the range changes, as Qt may reset it. At position 80, a new
    // maximum of 50 gives 50; the -1 of a reset bar becomes 0. The inner max keeps the upper bound
    // from falling below 0, since std::clamp is undefined when its bounds are reversed.
    const int position = std::clamp(ProgressBar1->value(), 0, std::max(value, 0));
    ProgressBar1->setMaximum(value);
    ProgressBar1->setValue(position);
  });
}

int TForm1::ProgressPosition() {
  int value = 0;
  OnGui([&] { value = ProgressBar1->value(); });
  return value;
}

void TForm1::SetProgressPosition(int value) {
  OnGui([&] {
    // In a range of 0..100, 120 is shown as 100 instead of being ignored.
    ProgressBar1->setValue(std::clamp(value, ProgressBar1->minimum(), ProgressBar1->maximum()));
    ProgressBar1->repaint();
  });
}

void TForm1::ShowMessage(const std::string& text) {
  OnGui([&] { dialogs_.Message(this, QString::fromUtf8(ProgramTitle), FromUtf8(text), MessageKind::Information); });
}

bool TForm1::IsChecked(CheckBox box) {
  // Stays false if `box` matches none of the cases.
  bool checked = false;
  OnGui([&] {
    switch (box) {
      case CheckBox::UploadProgram:
        checked = CheckBox1->isChecked();
        break;
      case CheckBox::UploadSettings:
        checked = CheckBox3->isChecked();
        break;
      case CheckBox::ReadProgram:
        checked = CheckBox4->isChecked();
        break;
      case CheckBox::ReadSettings:
        checked = CheckBox6->isChecked();
        break;
    }
  });
  return checked;
}

// Shows the open dialog, offering the name from the last confirmed showing. On cancel that name is
// kept and `accepted` is not called.
void TForm1::ExecuteOpenDialog(const std::string& initialDir, const std::function<void()>& accepted) {
  OnGui([&] {
    FileDialogSetup setup;
    setup.save = false;
    setup.nameFilter = QString::fromUtf8(OpenFilter);
    setup.defaultSuffix = QString::fromUtf8(DefaultSuffix);
    setup.directory = FromUtf8(initialDir);
    setup.fileName = openFileName_;
    const std::optional<QString> chosen = dialogs_.ChooseFile(this, setup);
    if (!chosen) return;
    openFileName_ = QDir::toNativeSeparators(*chosen);
    // Runs inside the GUI call, before ExecuteOpenDialog returns. openFileName_ already holds the
    // new path by then, and an empty function is skipped.
    if (accepted) accepted();  // OpenDialog1CanClose
  });
}

std::string TForm1::OpenDialogFileName() {
  std::string name;
  OnGui([&] { name = openFileName_.toStdString(); });
  return name;
}

// Returns true once a file is confirmed; the path is then fetched with SaveDialogFileName.
// Cancelling returns false and keeps the earlier name, which is stored apart from the open
// dialog's.
bool TForm1::ExecuteSaveDialog(const std::string& initialDir) {
  bool confirmed = false;
  OnGui([&] {
    FileDialogSetup setup;
    setup.save = true;
    setup.nameFilter = QString::fromUtf8(SaveFilter);
    setup.defaultSuffix = QString::fromUtf8(DefaultSuffix);
    setup.directory = FromUtf8(initialDir);
    setup.fileName = saveFileName_;
    const std::optional<QString> chosen = dialogs_.ChooseFile(this, setup);
    if (!chosen) return;
    saveFileName_ = QDir::toNativeSeparators(*chosen);
    confirmed = true;
  });
  return confirmed;
}

std::string TForm1::SaveDialogFileName() {
  std::string name;
  OnGui([&] { name = saveFileName_.toStdString(); });
  return name;
}

}  // namespace vestrel::qt
