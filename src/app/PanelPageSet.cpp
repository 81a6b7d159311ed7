#include "app/PanelPageSet.h"

#include "panel/home/HomePages.h"

namespace tamblor {

PanelPageMakers panelPageMakers()
{
    PanelPageMakers makers;
    // One line per part that brings pages: installXxxPages(makers);
    installHomePages(makers);
    return makers;
}

} // namespace tamblor
