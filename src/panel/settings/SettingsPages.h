#pragma once

#include "panel/PanelPages.h"

namespace tamblor {

// Adds the Settings tab's maker (PanelPage::settings). Its History group counts the entries of the
// process-wide history store.
void installSettingsPages(PanelPageMakers& makers);

} // namespace tamblor
