#pragma once

#include "panel/PanelPages.h"

#include <functional>
#include <string>

namespace tamblor {

class DictationHistory;
class ModelDownloader;
class Workspace;

// What the Home page reaches beyond the panel model: all optional.
struct HomePageServices {
    // Starts and stops speech-model downloads (null: the Download buttons do nothing).
    ModelDownloader* downloader = nullptr;
    // The saved history the last dictation card counts for "See all" (null: the shared one).
    DictationHistory* history = nullptr;
    // Opens web addresses in the browser (null: the update card's Download does nothing).
    Workspace* workspace = nullptr;
    // Makes the latest note card under the last dictation in "Recent" (null: the slot stays empty).
    PanelPageMaker latestNoteCard;
};

// Installs the Home and Words pages.
void installHomePages(PanelPageMakers& makers, HomePageServices services = {});

} // namespace tamblor
