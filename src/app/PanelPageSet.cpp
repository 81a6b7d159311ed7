#include "app/PanelPageSet.h"

#include "panel/pages/FullPages.h"
#include "notes/views/NotesPages.h"
#include "panel/home/HomePages.h"

namespace tamblor {

PanelPageMakers panelPageMakers()
{
    PanelPageMakers makers;
    // One line per part that brings pages: installXxxPages(makers);
    installFullPages(makers);
    installNotesPages(makers);
    installHomePages(makers);
    return makers;
}

} // namespace tamblor
