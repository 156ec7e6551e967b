#pragma once
// The windows' font: the platform's own face at 11 pixels, the height the
// layout was drawn for.

#include <QFont>

namespace vestrel::qt {

QFont WindowFont();

}  // namespace vestrel::qt
