#pragma once
// Icons and type names for the file dialogs, taken from the entry's kind and
// name alone. Qt's own provider guesses a file's type from its first bytes,
// on whatever thread asks: a FIFO nobody writes to, /proc/kmsg or a stalled
// network file then blocks that thread for good, the window's included.
// This one never opens a file.

#include <QFileIconProvider>

namespace vestrel::qt {

class NameOnlyIconProvider final : public QFileIconProvider {
 public:
  using QFileIconProvider::icon;
  QIcon icon(const QFileInfo& info) const override;
  QString type(const QFileInfo& info) const override;
};

}  // namespace vestrel::qt
