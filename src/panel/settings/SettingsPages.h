#pragma once

#include "panel/PanelPages.h"

namespace tamblor {

class ModelDownloader;

// Adds the Settings tab's maker (PanelPage::settings). Its History group counts the entries of the
// process-wide history store. notesSettingsCard, when given, makes the card of the Notes group
// (without it the group leaves the card out). The speech-model rows start and stop downloads on
// downloader (null: their Download buttons do nothing).
void installSettingsPages(PanelPageMakers& makers,
    PanelPageMaker notesSettingsCard = {},
    ModelDownloader* downloader = nullptr);

} // namespace tamblor
