#pragma once

#include "app/StatusItem.h"

class QColor;
class QIcon;

namespace tamblor::TrayIcons {

// The symbol from the program's icon list drawn in `ink` over a thin `halo` (so it reads on light
// and dark panels), at the sizes trays ask for.
QIcon icon(StatusSymbol symbol, const QColor& ink, const QColor& halo);

} // namespace tamblor::TrayIcons
