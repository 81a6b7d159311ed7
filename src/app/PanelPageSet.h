#pragma once

#include "panel/PanelPages.h"

namespace tamblor {

// Every page the program brings, from each part's install…Pages function: what the panel is
// built with.
PanelPageMakers panelPageMakers();

} // namespace tamblor
