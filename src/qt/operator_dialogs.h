#pragma once
// The modal windows the main window opens: file dialogs, message boxes and
// the about box. The program shows Qt's own; tests answer them in place so
// that no modal loop ever waits for an operator.

#include <QString>
#include <optional>

#include "presenter/window_face.h"

class QDialog;
class QWidget;

namespace vestrel::qt {

struct FileDialogSetup {
  bool Save = false;      // save dialog (else open dialog)
  QString NameFilter;     // Qt form: "Caption (*.a *.b)"
  QString DefaultSuffix;  // appended when the operator types a name without one
  QString Directory;      // the directory it opens in
  QString FileName;       // the name it offers (a full path after a confirmed showing)
  QString TypeName;       // the type listed for files ending in DefaultSuffix: the filter's caption
};

class OperatorDialogs {
 public:
  virtual ~OperatorDialogs() = default;

  // Shows a file dialog modally. Returns the confirmed file's full path, or
  // nothing when the operator cancelled. An existing file is replaced without
  // a question.
  virtual std::optional<QString> ChooseFile(QWidget* parent, const FileDialogSetup& setup) = 0;
  // A modal message box with a single OK button.
  virtual void Message(QWidget* parent, const QString& caption, const QString& text, MessageKind kind) = 0;
  // Runs a dialog modally; returns once it is closed.
  virtual void RunModal(QDialog& dialog) = 0;
};

// The dialogs an operator sees.
class QtOperatorDialogs final : public OperatorDialogs {
 public:
  std::optional<QString> ChooseFile(QWidget* parent, const FileDialogSetup& setup) override;
  void Message(QWidget* parent, const QString& caption, const QString& text, MessageKind kind) override;
  void RunModal(QDialog& dialog) override;
};

}  // namespace vestrel::qt
