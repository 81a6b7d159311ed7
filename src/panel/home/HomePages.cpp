/*
 * Registers the makers of the Home and Words pages; the Home maker keeps a copy of the services,
 * so the objects they point to must outlive it.
 */
#include "panel/home/HomePages.h"

#include "panel/home/HomeTab.h"
#include "panel/home/WordsTab.h"

namespace tamblor {

void installHomePages(PanelPageMakers& makers, HomePageServices services)
{
    makers[PanelPage::home] = [services](const PanelPageContext& context, QWidget* parent) -> QWidget* {
        return new HomeTab(context, services, parent);
    };
    makers[PanelPage::words] = [](const PanelPageContext& context, QWidget* parent) -> QWidget* {
        return new WordsTab(context.model, parent);
    };
}

} // namespace tamblor
