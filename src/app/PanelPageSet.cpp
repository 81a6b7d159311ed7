#include "app/PanelPageSet.h"

#include "panel/pages/FullPages.h"

namespace tamblor {

PanelPageMakers panelPageMakers()
{
    PanelPageMakers makers;
    // One line per part that brings pages: installXxxPages(makers);
    installFullPages(makers);
    return makers;
}

} // namespace tamblor
