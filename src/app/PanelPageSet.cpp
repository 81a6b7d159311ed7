/*
 * Fills one PanelPageMakers by passing it in turn to the home, notes, settings and full-page
 * installers, and returns it.
 */
#include "app/PanelPageSet.h"

#include "notes/views/NotesPages.h"
#include "panel/home/HomePages.h"
#include "panel/pages/FullPages.h"
#include "panel/settings/SettingsPages.h"

namespace tamblor {

PanelPageMakers panelPageMakers(const PanelPageServices& services)
{
    PanelPageMakers makers;
    HomePageServices home;
    home.downloader = services.downloader;
    home.workspace = services.workspace;
    home.latestNoteCard = &makeLatestNoteCard;
    // Gives `home` away, so the settings installer below takes the downloader from `services`.
    installHomePages(makers, std::move(home));
    installNotesPages(makers);
    installSettingsPages(makers, &makeNotesSettingsCard, services.downloader);
    installFullPages(makers);
    return makers;
}

} // namespace tamblor
