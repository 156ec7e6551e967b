#pragma once
// The picture of the started window for the README (the option
// "--screenshot FILE", in the README): with its window manager's frame and
// title bar when there is one, else the window alone.

#include <QString>

class QWidget;

namespace vestrel::qt {

// `window` has been shown. Returns whether the PNG was written.
bool SaveScreenshot(QWidget& window, const QString& path);

}  // namespace vestrel::qt
