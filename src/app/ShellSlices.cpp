// The slices the application object owns itself: the fixes taught last, the login item and the
// application in front when the panel opened.
#include "app/PanelRefresh.h"
#include "app/PanelSlices.h"

#include "cleanup/AppStyle.h"
#include "cleanup/FrontApp.h"
#include "platform/LoginItem.h"
#include "support/MainThread.h"

namespace tamblor::PanelSlices {

void writeShell(PanelSlice slice, const PanelSources& sources, PanelModel::State& s)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    switch (slice) {
    case PanelSlice::learnedFixes: {
        std::vector<std::pair<std::string, std::string>> fixes;
        for (const LearnedFix& learned : sources.learnedFixes())
            fixes.emplace_back(learned.fix.heard, learned.fix.correct);
        s.learnedFix = PanelRefresh::learnedFixText(fixes);
        return;
    }
    case PanelSlice::login:
        s.launchAtLogin = sources.services.loginItem && sources.services.loginItem->isRegistered();
        return;
    case PanelSlice::frontApp:
        // The styles come from the settings slice.
        if (const auto& previous = sources.previousApp()) {
            const FrontApp app = FrontApp::describe(*previous, sources.services.applications);
            s.frontAppName = app.displayLabel();
            s.frontAppStyle = AppStyle::resolve(app, s.appStyles, s.defaultStyle).style;
        } else {
            s.frontAppName.reset();
        }
        return;
    default:
        return;
    }
}

} // namespace tamblor::PanelSlices
