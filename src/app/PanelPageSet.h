#pragma once

#include "panel/PanelPages.h"

namespace tamblor {

class ModelDownloader;
class Workspace;

// What the pages reach beyond the panel model.
struct PanelPageServices {
    // Starts and stops speech-model downloads (null: the Download buttons do nothing).
    ModelDownloader* downloader = nullptr;
    // Opens web addresses in the browser (null: links on the pages do nothing).
    Workspace* workspace = nullptr;
};

// Every page the program brings, from each part's install…Pages function: what the panel is
// built with.
PanelPageMakers panelPageMakers(const PanelPageServices& services = {});

} // namespace tamblor
