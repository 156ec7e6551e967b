#include "ui/file_icons.h"

#include <QMimeDatabase>

namespace vestrel::qt {

namespace {

// The type a name suggests ("*.p572" has none: a generic file). Matching by
// extension reads nothing but the name.
QMimeType TypeByName(const QFileInfo& info) {
  return QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
}

}  // namespace

QIcon NameOnlyIconProvider::icon(const QFileInfo& info) const {
  if (info.isDir()) return icon(Folder);
  const QIcon themed = QIcon::fromTheme(TypeByName(info).iconName());
  return themed.isNull() ? icon(File) : themed;
}

QString NameOnlyIconProvider::type(const QFileInfo& info) const {
  // A folder's (or a drive's) name is Qt's own, found without opening anything.
  if (info.isDir()) return QFileIconProvider::type(info);
  const QMimeType mime = TypeByName(info);
  return mime.comment().isEmpty() ? mime.name() : mime.comment();
}

}  // namespace vestrel::qt
