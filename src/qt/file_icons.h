#pragma once
// Icons and type names for the file dialogs, taken from the entry's kind and
// name alone. Qt's own provider guesses a file's type from its first bytes,
// on whatever thread asks: a FIFO nobody writes to, /proc/kmsg or a stalled
// network file then blocks that thread for good, the window's included.
// This one never opens a file. Files of the program's own kind (*.p572)
// are named as the dialog's filter names them, where the system knows no
// such type ("Неизвестно").

#include <QFileIconProvider>
#include <QString>
#include <utility>

namespace vestrel::qt {

class NameOnlyIconProvider final : public QFileIconProvider {
 public:
  // `typeName` is shown as the type of every file ending in "." + `suffix`.
  NameOnlyIconProvider(QString suffix, QString typeName) : suffix_(std::move(suffix)), typeName_(std::move(typeName)) {}

  using QFileIconProvider::icon;
  QIcon icon(const QFileInfo& info) const override;
  QString type(const QFileInfo& info) const override;

 private:
  QString suffix_;
  QString typeName_;
};

}  // namespace vestrel::qt
