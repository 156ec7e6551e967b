#include "qt/file_listing.h"

#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLocale>
#include <QStyle>
#include <QTreeView>
#include <array>

namespace vestrel::qt {

namespace {

// Columns of Qt's file system model.
constexpr int SizeColumn = 1;
constexpr int TypeColumn = 2;
constexpr int DateColumn = 3;

// "байт" after 1, 21, 101 and after 5 to 20, "байта" after 2 to 4 (not 12
// to 14): 1 байт, 3 байта, 13 байт, 22 байта.
QString BytesWord(qint64 count) {
  const qint64 lastTwo = count % 100;
  const qint64 last = count % 10;
  if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14)) return QString::fromUtf8("байта");
  return QString::fromUtf8("байт");
}

// Qt opens the name column for 26 letters, which leaves the date column
// beyond the list's right edge in a dialog of the usual size. When the list
// first gets its width the names take what the other columns leave, never
// less than `least_`.
class NamesTakeTheRest final : public QObject {
 public:
  NamesTakeTheRest(QTreeView* view, int least) : QObject(view), view_(view), least_(least) {
    view->viewport()->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize && view_->viewport()->width() > 0) {
      QHeaderView* header = view_->header();
      int others = 0;
      for (int column = 1; column < header->count(); ++column)
        if (!header->isSectionHidden(column)) others += header->sectionSize(column);
      header->resizeSection(0, qMax(least_, view_->viewport()->width() - others));
      watched->removeEventFilter(this);  // once: the operator's widths stand from then on
    }
    return false;
  }

 private:
  QTreeView* view_;
  int least_;
};

}  // namespace

QString RussianFileSize(qint64 bytes) {
  constexpr qint64 Step = 1024;
  if (bytes < Step) return QString::number(bytes) + QLatin1Char(' ') + BytesWord(bytes);
  static constexpr std::array<const char*, 5> Units = {"КБ", "МБ", "ГБ", "ТБ", "ПБ"};
  double value = static_cast<double>(bytes) / Step;
  std::size_t unit = 0;
  while (value >= Step && unit + 1 < Units.size()) {
    value /= Step;
    ++unit;
  }
  QLocale russian(QLocale::Russian, QLocale::Russia);
  russian.setNumberOptions(QLocale::OmitGroupSeparator);
  return russian.toString(value, 'f', 2) + QLatin1Char(' ') + QString::fromUtf8(Units.at(unit));
}

QVariant RussianFileListing::data(const QModelIndex& index, int role) const {
  QVariant shown = QIdentityProxyModel::data(index, role);
  if (role != Qt::DisplayRole || index.column() != SizeColumn) return shown;
  // Folders have no size: Qt leaves the cell empty, and so does this.
  const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
  if (files == nullptr || shown.toString().isEmpty()) return shown;
  return RussianFileSize(files->size(mapToSource(index)));
}

void SpeakRussianInListing(QFileDialog& dialog, const QStringList& typeNames) {
  dialog.setProxyModel(new RussianFileListing(&dialog));  // the dialog takes it over
  auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  if (view == nullptr) return;
  // The longest each column shows: sizes up to 1023,99 of a unit, the
  // types asked for, a date with two-digit day, month, hour and minute.
  QStringList sizes;
  for (const qint64 unit : {qint64{1} << 10, qint64{1} << 20, qint64{1} << 30, qint64{1} << 40})
    sizes << RussianFileSize(unit * 1024 - unit / 100);
  const QString date =
      QLocale::system().toString(QDateTime(QDate(2028, 12, 28), QTime(23, 58, 58)), QLocale::ShortFormat);
  const QFontMetrics metrics(view->font());
  // An item view keeps a margin either side of a cell's text.
  const int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) +
                      metrics.horizontalAdvance(QLatin1Char(' '));
  QHeaderView* header = view->header();
  const auto widen = [&](int column, const QStringList& texts) {
    int width = header->sectionSizeHint(column);
    for (const QString& text : texts) width = qMax(width, metrics.horizontalAdvance(text) + margins);
    header->resizeSection(column, width);
  };
  widen(SizeColumn, sizes);
  widen(TypeColumn, typeNames);
  widen(DateColumn, {date});
  new NamesTakeTheRest(view, metrics.horizontalAdvance(QString(16, QLatin1Char('x'))) + margins);  // owned by the view
}

}  // namespace vestrel::qt
