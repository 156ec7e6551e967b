#include "qt/file_icons.h"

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
  // Qt's own words for these are missing from its Russian catalogue.
  if (info.isRoot()) return QString::fromUtf8("Диск");
  if (info.isDir()) return QString::fromUtf8("Папка");
  if (!suffix_.isEmpty() && !typeName_.isEmpty() && info.suffix().compare(suffix_, Qt::CaseInsensitive) == 0)
    return typeName_;
  const QMimeType mime = TypeByName(info);
  return mime.comment().isEmpty() ? mime.name() : mime.comment();
}

}  // namespace vestrel::qt
