#include "panel/settings/SettingsPages.h"

#include "panel/settings/SettingsTab.h"
#include "settings/DictationHistory.h"

namespace tamblor {

void installSettingsPages(PanelPageMakers& makers)
{
    makers[PanelPage::settings] = [](const PanelPageContext& context, QWidget* parent) -> QWidget* {
        return new SettingsTab(context.model, &DictationHistory::shared(), {}, parent);
    };
}

} // namespace tamblor
