#pragma once
// The file dialogs' list in the operator's words: sizes in Russian units
// with the plural Russian takes ("3 байта", "13 байт", "60,51 КБ"), and
// columns wide enough for their texts. Qt writes sizes with the IEC units of
// its English catalogue ("60,51 KiB") and one plural for every number, and
// opens its columns for English texts, so Russian dates and types come out
// cut short.

#include <QIdentityProxyModel>
#include <QString>

class QFileDialog;

namespace vestrel::qt {

// A file's size as the dialogs list it: whole bytes below 1024, else two
// decimals of the largest unit of 1024 that keeps at least 1.
QString RussianFileSize(qint64 bytes);

// Passes Qt's file system model through, sizes rewritten.
class RussianFileListing final : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  QVariant data(const QModelIndex& index, int role) const override;
};

// Gives the dialog the listing above and widens its size, type and date
// columns to their longest texts and their headings. `typeNames` are the
// types the dialog will show ("Папка", "Программа 572С").
void SpeakRussianInListing(QFileDialog& dialog, const QStringList& typeNames);

}  // namespace vestrel::qt
