/*
 * Registers a maker that builds a SettingsTab on the context's model, with the shared history
 * store, the downloader and an optional notes card.
 */
#include "panel/settings/SettingsPages.h"

#include "panel/settings/SettingsTab.h"
#include "settings/DictationHistory.h"

namespace tamblor {

void installSettingsPages(PanelPageMakers& makers, PanelPageMaker notesSettingsCard, ModelDownloader* downloader)
{
    makers[PanelPage::settings]
        = [notesSettingsCard, downloader](const PanelPageContext& context, QWidget* parent) -> QWidget* {
        SettingsTab::Pieces pieces;
        pieces.downloader = downloader;
        if (notesSettingsCard) {
            // The wrapper outlives this call, so it captures a pointer to the scheduler itself and
            // makes a fresh context from it later, instead of keeping a reference to this one.
            Scheduler* scheduler = &context.scheduler;
            pieces.notesSettingsCard = [notesSettingsCard, scheduler](PanelModel& model) {
                return notesSettingsCard(PanelPageContext{model, *scheduler}, nullptr);
            };
        }
        return new SettingsTab(context.model, &DictationHistory::shared(), std::move(pieces), parent);
    };
}

} // namespace tamblor
