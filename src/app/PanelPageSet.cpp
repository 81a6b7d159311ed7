#include "app/PanelPageSet.h"

#include "notes/views/NotesPages.h"

namespace tamblor {

PanelPageMakers panelPageMakers()
{
    PanelPageMakers makers;
    // One line per part that brings pages: installXxxPages(makers);
    installNotesPages(makers);
    return makers;
}

} // namespace tamblor
