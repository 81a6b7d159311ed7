#pragma once

#include "panel/PanelPages.h"

namespace tamblor {

// Adds the Settings tab's maker (PanelPage::settings). Its History group counts the entries of the
// process-wide history store. notesSettingsCard, when given, makes the card of the Notes group
// (without it the group leaves the card out).
void installSettingsPages(PanelPageMakers& makers, PanelPageMaker notesSettingsCard = {});

} // namespace tamblor
