/*
 * Shows the operator's file choosers, message boxes and other dialogs, each call blocking in
 * exec() until the dialog is closed. A file chooser is built afresh from its setup and yields one
 * absolute path, or nothing when it is cancelled.
 */
#include "ui/operator_dialogs.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace vestrel::qt {

std::optional<QString> QtOperatorDialogs::ChooseFile(QWidget* parent, const FileDialogSetup& setup) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(setup.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(setup.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setNameFilter(setup.nameFilter);
  dialog.setDefaultSuffix(setup.defaultSuffix);
  // When saving, an existing file is accepted without a question.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  // Set before selectFile, so that a full path selected afterwards can still change the folder.
  dialog.setDirectory(setup.directory);
  // A full path (kept from the last confirmed showing) opens its own folder.
  if (!setup.fileName.isEmpty()) dialog.selectFile(setup.fileName);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return QFileInfo(files.front()).absoluteFilePath();
}

void QtOperatorDialogs::Message(QWidget* parent, const QString& caption, const QString& text,
                                MessageKind kind) {
  // An error alone gets an icon; other kinds show plain text.
  QMessageBox box(kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon, caption, text,
                  QMessageBox::Ok, parent);
  box.exec();
}

void QtOperatorDialogs::RunModal(QDialog& dialog) { dialog.exec(); }

}  // namespace vestrel::qt
