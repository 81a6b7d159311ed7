#pragma once

#include "app/StatusItem.h"

#include <string_view>

class QColor;
class QIcon;

namespace tamblor::TrayIcons {

// The SVG text of resources/tray/<name>.svg (built into the program); empty for an unknown name.
// The drawing uses "currentColor" for its ink.
std::string_view svg(std::string_view name);

// The symbol drawn in `ink` over a thin `halo` (so it reads on light and dark panels), at the
// sizes trays ask for; a null icon when it can't be drawn.
QIcon icon(StatusSymbol symbol, const QColor& ink, const QColor& halo);

} // namespace tamblor::TrayIcons
