#include "qt/operator_dialogs.h"

#include <QDialog>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>

#include "qt/file_icons.h"
#include "qt/file_listing.h"
#include "qt/owner_frame.h"

namespace vestrel::qt {

namespace {

// Room a title bar takes besides its caption: the window icon and up to
// three buttons on the usual window managers, with their spacing.
constexpr int TitleBarControls = 120;
constexpr int MinimumBoxWidth = 220;
constexpr int RoundingSlack = 2;

// A message box sizes itself to its text; a short text ("Файл не выбран")
// leaves too little title bar for the caption, which the window manager
// then cuts short. A spacer across the box's grid holds it wide enough.
void KeepCaptionWhole(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (grid == nullptr) return;
  QFont titleFont = box.font();
  titleFont.setBold(true);  // title bars mostly draw their caption bold
  const int width =
      qMax(MinimumBoxWidth, QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + TitleBarControls);
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                grid->columnCount());
}

// A file dialog asks for the room of a large screen: at QT_SCALE_FACTOR=2 on
// 1280 x 800 more than the screen has, its file types and buttons below the
// edge. It is made to fit the free area of its owner's screen, frame
// included (the owner's frame stands for the one it will get), and placed
// in the middle of that area.
void FitOnScreen(QDialog& dialog, const QWidget* parent) {
  const OwnerPlace place = PlaceOfOwner(parent);
  if (place.Screen == nullptr) return;
  QMargins frame = place.Frame;
  // A pixel or two each side for a frame measured in device pixels and
  // rounded down to the scaled ones (a title bar of 21 pixels at scale 2).
  frame += QMargins(RoundingSlack, RoundingSlack, RoundingSlack, RoundingSlack);
  const QRect area = place.Screen->availableGeometry();
  const QSize size = dialog.sizeHint().boundedTo(area.size().shrunkBy(frame)).expandedTo(dialog.minimumSizeHint());
  dialog.resize(size);
  const QSize outer = size.grownBy(frame);
  dialog.move(area.left() + qMax(0, (area.width() - outer.width()) / 2),
              area.top() + qMax(0, (area.height() - outer.height()) / 2));
}

}  // namespace

std::optional<QString> QtOperatorDialogs::ChooseFile(QWidget* parent, const FileDialogSetup& setup) {
  NameOnlyIconProvider icons(setup.DefaultSuffix, setup.TypeName);  // outlives the dialog, which keeps a pointer to it
  QFileDialog dialog(parent);
  dialog.setIconProvider(&icons);
  SpeakRussianInListing(dialog, {QString::fromUtf8("Папка"), setup.TypeName});
  dialog.setAcceptMode(setup.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Any typed name gets through, in a folder that is not there too: the
  // procedure says itself that the file cannot be opened or created, in
  // the operator's words, where Qt would refuse the name with its own.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(setup.NameFilter);
  // The filter's caption alone ("Программа 572С"), as the operator knows it;
  // the patterns still choose what is listed.
  dialog.setOption(QFileDialog::HideNameFilterDetails, true);
  dialog.setDefaultSuffix(setup.DefaultSuffix);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog.setDirectory(setup.Directory);
  // A full path (kept from the last confirmed showing) opens its own folder.
  if (!setup.FileName.isEmpty()) dialog.selectFile(setup.FileName);
  FitOnScreen(dialog, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return QFileInfo(files.front()).absoluteFilePath();
}

void QtOperatorDialogs::Message(QWidget* parent, const QString& caption, const QString& text, MessageKind kind) {
  QMessageBox box(kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon, caption, text,
                  QMessageBox::Ok, parent);
  KeepCaptionWhole(box);
  box.exec();
}

void QtOperatorDialogs::RunModal(QDialog& dialog) {
  dialog.exec();
}

}  // namespace vestrel::qt
