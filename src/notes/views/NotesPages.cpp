/*
 * Registers the maker of the Notes page and builds two notes cards; the page and the latest-note
 * card get the same shared inbox, so both show the same entries, while the settings card needs
 * only the panel model.
 */
#include "notes/views/NotesPages.h"

#include "notes/Inbox.h"
#include "notes/views/LatestNoteCard.h"
#include "notes/views/NotesSettingsCard.h"
#include "notes/views/NotesTab.h"

namespace tamblor {

void installNotesPages(PanelPageMakers& makers)
{
    makers[PanelPage::notes] = [](const PanelPageContext& context, QWidget* parent) -> QWidget* {
        return new NotesTab(context.model, Inbox::shared(), context.scheduler, parent);
    };
}

QWidget* makeLatestNoteCard(const PanelPageContext& context, QWidget* parent)
{
    return new LatestNoteCard(context.model, Inbox::shared(), context.scheduler, parent);
}

QWidget* makeNotesSettingsCard(const PanelPageContext& context, QWidget* parent)
{
    return new NotesSettingsCard(context.model, parent);
}

} // namespace tamblor
