#include "app/PanelPageSet.h"

namespace tamblor {

PanelPageMakers panelPageMakers()
{
    PanelPageMakers makers;
    // One line per part that brings pages: installXxxPages(makers);
    return makers;
}

} // namespace tamblor
