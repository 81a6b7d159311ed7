/*
 * Registers the makers of four full pages in the panel's table. No page is built here: a maker,
 * when called, takes the model and the scheduler from its context and returns a new widget under
 * the given parent. Three of the makers share one copy of the sources, which lives as long as one
 * of them does.
 */
#include "panel/pages/FullPages.h"

#include "panel/pages/AppIcons.h"
#include "panel/pages/AppStylesView.h"
#include "panel/pages/EditGuideView.h"
#include "panel/pages/HistoryView.h"
#include "panel/pages/ModelPickerView.h"
#include "settings/DictationHistory.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace tamblor {

namespace {

// The system's time zone as ICU reads it (TZ, else /etc/localtime).
Calendar systemZoneCalendar()
{
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    zone->getID(id);
    std::string name;
    id.toUTF8String(name);
    return Calendar(name, Calendar::Weekday::Monday);
}

} // namespace

void installFullPages(PanelPageMakers& makers, FullPageSources sources)
{
    if (sources.applications)
        AppIcons::use(sources.applications);
    // The makers outlive this call, so the sources move to shared storage; the parameter must not
    // be read below this line.
    const auto shared = std::make_shared<FullPageSources>(std::move(sources));
    makers[PanelPage::modelPicker] = [shared](const PanelPageContext& context, QWidget* parent) -> QWidget* {
        return new ModelPickerView(context.model, context.scheduler, shared->openRouterSite, parent);
    };
    makers[PanelPage::appStyles] = [](const PanelPageContext& context, QWidget* parent) -> QWidget* {
        return new AppStylesView(context.model, context.scheduler, parent);
    };
    makers[PanelPage::editGuide] = [shared](const PanelPageContext& context, QWidget* parent) -> QWidget* {
        return new EditGuideView(context.model, context.scheduler, shared->previewHeight.value_or(560), parent);
    };
    makers[PanelPage::history] = [shared](const PanelPageContext& context, QWidget* parent) -> QWidget* {
        // The store and the calendar are settled when a page is made, not when its maker is
        // registered.
        DictationHistory& history = shared->history ? *shared->history : DictationHistory::shared();
        const Calendar calendar = shared->calendar ? *shared->calendar : systemZoneCalendar();
        return new HistoryView(
            context.model, context.scheduler, history, calendar, shared->previewHeight.value_or(560), {}, parent);
    };
}

} // namespace tamblor
