#pragma once

#include "cleanup/ApiHosts.h"
#include "panel/PanelPages.h"
#include "platform/Calendar.h"

#include <optional>
#include <string>

namespace tamblor {

class ApplicationIndex;
class DictationHistory;

// What the full pages read besides the panel model: the history store (the shared one when null),
// the user's calendar for day titles (the system zone when none), the OpenRouter site the picker's
// footer names, the height of the pages that honour a preview height, and the installed applications
// that app icons come from (given: AppIcons asks it from now on).
struct FullPageSources {
    DictationHistory* history = nullptr;
    std::optional<Calendar> calendar;
    std::string openRouterSite = ApiHosts{}.openRouter;
    std::optional<int> previewHeight;
    ApplicationIndex* applications = nullptr;
};

// The model picker, the app styles, the edit-by-voice guide and the history pages.
void installFullPages(PanelPageMakers& makers, FullPageSources sources = {});

} // namespace tamblor
