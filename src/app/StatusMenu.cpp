/*
 * Turns a snapshot of the application's state into the tray menu as plain data; nothing here
 * touches Qt or changes the state. The top level is laid out in the order it is shown, and the
 * microphone and cleanup model lists are built separately and hung under their entries as
 * submenus. A line carries its meaning in an action and a value string, which whoever shows the
 * menu hands back when the line is chosen, so both sides must agree on those strings. Titles are
 * raw text and are escaped only when they are put into a real menu.
 */
#include "app/StatusMenu.h"

#include "cleanup/AppStyle.h"
#include "cleanup/OpenRouterCatalog.h"
#include "support/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace tamblor::StatusMenu {

namespace {

// Sample counts in the state are read at this rate; a recording made at another would show the
// wrong length.
constexpr double samplesPerSecond = 16000;

// A phase at work wins over the switch: during processing the word is "Transcribing…" even when
// enabled is false. Only idle leaves the switch statement and lets enabled decide.
std::string statusWord(const StatusMenuState& state)
{
    using Phase = StatusMenuState::Phase;
    switch (state.phase) {
    case Phase::recordingHandsFree:
        return "Listening (hands-free)…";
    case Phase::recordingHeld:
    case Phase::waitingForSecondTap:
        return "Listening…";
    case Phase::processing:
        return "Transcribing…";
    case Phase::waitingForKeyboard:
        return "Waiting for keyboard…";
    case Phase::idle:
        break;
    }
    return state.enabled ? "Ready" : "Off";
}

std::string capitalised(std::string text)
{
    // Only the first byte changes, so "casual" gives "Casual" and "CASUAL" stays as it is. The
    // cast to unsigned char matters because toupper is undefined for negative values, which a
    // plain char can hold.
    if (!text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

std::string routingShortName(OpenRouterRouting routing)
{
    switch (routing) {
    case OpenRouterRouting::price:
        return "cheapest";
    case OpenRouterRouting::throughput:
        return "fastest";
    case OpenRouterRouting::latency:
        return "lowest latency";
    case OpenRouterRouting::balanced:
        break;
    }
    return "balanced";
}

// Expects zero or more, since a minus sign would be counted as a digit.
std::string withGrouping(std::int64_t number)
{
    std::string digits = std::to_string(number);
    // Working from the right keeps the positions still to come valid. 1048576 has seven digits, so
    // commas go in at 4 and then at 1, giving 1,048,576; with three digits or fewer the loop
    // doesn't run.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

std::string replacedAll(std::string text, std::string_view from, std::string_view to)
{
    // The search resumes behind the inserted text, so putting "&&" for "&" doesn't match its own
    // output and loop forever. For the same reason `from` must not be empty: it would match at
    // each new position without end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// One selectable catalogue model: its name, four blanks and the price in one plain title.
MenuEntry modelItem(const OpenRouterModel& model, const std::optional<std::string>& current, OpenRouterRouting routing)
{
    std::string price = model.priceLabel();
    // Under such a routing the listed price is a starting point, not an estimate: "≈ " becomes
    // "from ". A label without that sign passes through unchanged. The tooltip below uses the same
    // text.
    if (OpenRouterRoutings::mayUsePricierHost(routing))
        price = replacedAll(price, "≈ ", "from ");
    MenuEntry item = MenuEntry::command(model.name + "    " + price, "selectModel", model.id);
    // With no current model this is false rather than none, so the line remains a checkable one
    // without a tick.
    item.checked = current && *current == model.id;
    item.toolTip = model.id + "\n" + price + "\nContext: " + withGrouping(model.contextLength) + " tokens";
    return item;
}

} // namespace

std::string duration(std::int64_t samples)
{
    // Rounding comes before the split into minutes and seconds, so the seconds can't show as 60:
    // 1,916,000 samples are 119.75 s, which round to 120 and give "2:00". Minutes don't carry into
    // hours; an hour reads "60:00".
    const auto seconds = static_cast<std::int64_t>(std::llround(static_cast<double>(samples) / samplesPerSecond));
    return fmt::format("{}:{:02}", seconds / 60, seconds % 60);
}

// Called on each title as it is put into a menu action. Entries must hold the unescaped text, or
// "R&D" would be escaped twice and shown as "R&&D".
std::string escapedForMenu(const std::string& text)
{
    return replacedAll(text, "&", "&&");
}

std::vector<MenuEntry> microphoneMenu(const StatusMenuState& state)
{
    // The lowered copy serves the keywords alone; device names are compared with the preference
    // exactly as written.
    const std::string preference = Text::lowercased(state.micPreference);
    std::vector<MenuEntry> menu;
    MenuEntry automatic = MenuEntry::command("Automatic", "selectMicrophone", "auto");
    // An unset preference counts as automatic. The alternative spellings are only read: choosing
    // the line sends "auto".
    automatic.checked = preference.empty() || preference == "auto" || preference == "automatic";
    automatic.toolTip
        = "Uses the computer's built-in mic while your headphones are Bluetooth, so they stay in high-quality mode.";
    menu.push_back(automatic);
    menu.push_back(MenuEntry::info("    Built-in mic when headphones are Bluetooth (keeps them in hi-fi mode)"));
    MenuEntry system = MenuEntry::command(
        "System Default (" + state.defaultInputName.value_or("none") + ")", "selectMicrophone", "system");
    system.checked = preference == "system" || preference == "default";
    menu.push_back(system);
    menu.push_back(MenuEntry::separator());
    // The name is a device's only identity here, both as the value sent and for the tick. A
    // preference naming a device that isn't in the list leaves the whole menu without a tick.
    for (const AudioDevice& device : state.devices) {
        std::string title = device.name;
        if (device.isBluetooth())
            title += " (Bluetooth)";
        else if (device.transport == AudioDevice::transportBuiltIn)
            title += " (built-in)";
        // The value is the bare name; with the suffix from the title it would not equal the
        // preference afterwards.
        MenuEntry item = MenuEntry::command(title, "selectMicrophone", device.name);
        item.checked = state.micPreference == device.name;
        menu.push_back(item);
    }
    return menu;
}

std::vector<MenuEntry> cleanupModelMenu(const StatusMenuState& state, const OpenRouterCatalog& catalog)
{
    std::vector<MenuEntry> menu;
    // When cleanup runs through something else, a model that is still set must not count as
    // current, or it would be ticked and announced below.
    const std::optional<std::string> current = state.cleanupIsOpenRouter ? state.cleanerModel : std::nullopt;
    // Without a key the model list still follows, below this hint.
    if (!state.hasOpenRouterKey) {
        menu.push_back(MenuEntry::info("⚠︎ Add your OpenRouter API key to use these models"));
        menu.push_back(MenuEntry::command("Add OpenRouter API Key…", "setOpenRouterKey"));
        menu.push_back(MenuEntry::separator());
    }
    const std::string routingRaw(OpenRouterRoutings::rawValue(state.routing));
    if (current) {
        if (const auto model = catalog.model(*current)) {
            menu.push_back(MenuEntry::info("Current: " + model->name));
            // Averages are kept per kind, model and routing, so what was paid under another
            // routing isn't quoted for the present one; the listed price stands in until there is
            // an average for this one.
            const auto paid = state.paidPrices.find(PaidPrices::key(PaidPrices::Kind::dictation, *current, routingRaw));
            if (paid != state.paidPrices.end()) {
                menu.push_back(MenuEntry::info("    You pay ≈ " + OpenRouterModel::perThousand(paid->second.cost)
                    + " per 1k dictations · your last " + std::to_string(paid->second.count) + " · listed "
                    + OpenRouterModel::perThousand(model->typicalCost())));
            } else {
                menu.push_back(MenuEntry::info("    " + model->priceLabel()));
            }
        } else {
            // The catalogue doesn't know the model, as when no list is loaded, so its id stands in
            // for the name.
            menu.push_back(MenuEntry::info("Current: " + *current));
        }
        menu.push_back(MenuEntry::separator());
    } else if (!state.cleanupEnabled) {
        menu.push_back(MenuEntry::info("Cleanup is off"));
        menu.push_back(MenuEntry::separator());
    }
    const auto& models = catalog.models();
    if (!models.empty()) {
        const auto favorites = catalog.models(state.favorites);
        if (!favorites.empty()) {
            menu.push_back(MenuEntry::section("Recommended"));
            for (const auto& model : favorites)
                menu.push_back(modelItem(model, current, state.routing));
        }
        // Holds what is already under Recommended, so that Cheapest doesn't repeat it.
        std::set<std::string> listed;
        for (const auto& model : favorites)
            listed.insert(model.id);
        std::vector<OpenRouterModel> cheap;
        // Twelve are requested to fill six places: if four of them are already recommended, eight
        // remain and the first six are shown. More than six repeats leave the section shorter.
        for (auto& model : catalog.cheapest(12)) {
            if (!listed.contains(model.id) && cheap.size() < 6)
                cheap.push_back(std::move(model));
        }
        if (!cheap.empty()) {
            menu.push_back(MenuEntry::section("Cheapest"));
            for (const auto& model : cheap)
                menu.push_back(modelItem(model, current, state.routing));
        }
        auto free = catalog.freeModels();
        if (!free.empty()) {
            menu.push_back(MenuEntry::section("Free (rate-limited; free providers may log prompts)"));
            // Not filtered against the sections above, so a free model can appear twice, ticked in
            // both places when it is current.
            for (std::size_t i = 0; i < free.size() && i < 8; ++i)
                menu.push_back(modelItem(free[i], current, state.routing));
        }
        menu.push_back(MenuEntry::separator());
        // An empty action marks a line that only opens its submenu. It is still enabled when
        // shown, because the submenu has entries.
        MenuEntry all = MenuEntry::command("All Models by Provider (" + std::to_string(models.size()) + ")", "");
        for (const auto& group : catalog.byVendor()) {
            MenuEntry vendor = MenuEntry::command(group.vendor + " (" + std::to_string(group.models.size()) + ")", "");
            // Ticks the vendor of the current model, so the way to it can be seen before the
            // submenu is opened.
            vendor.checked = current
                && std::any_of(group.models.begin(), group.models.end(),
                    [&](const OpenRouterModel& model) { return model.id == *current; });
            for (const auto& model : group.models)
                vendor.submenu.push_back(modelItem(model, current, state.routing));
            all.submenu.push_back(std::move(vendor));
        }
        menu.push_back(std::move(all));
    } else {
        menu.push_back(MenuEntry::info(state.catalogLoading ? "Loading model list…" : "Model list not loaded yet"));
    }
    menu.push_back(MenuEntry::separator());

    MenuEntry routing = MenuEntry::command("Routing: " + routingShortName(state.routing), "");
    const std::pair<OpenRouterRouting, const char*> routings[] = {
        {OpenRouterRouting::balanced, "Balanced (OpenRouter default)"},
        {OpenRouterRouting::price, "Cheapest provider"},
        {OpenRouterRouting::throughput, "Fastest output (throughput)"},
        {OpenRouterRouting::latency, "Quickest first response (latency)"},
    };
    for (const auto& [which, title] : routings) {
        // The value is the routing's raw form, the same one that goes into the key for paid prices
        // above.
        MenuEntry item = MenuEntry::command(title, "selectRouting", std::string(OpenRouterRoutings::rawValue(which)));
        item.checked = which == state.routing;
        routing.submenu.push_back(item);
    }
    routing.submenu.push_back(MenuEntry::info("Listed prices are the usual rate. \"Fastest\" and \"Quickest\""));
    routing.submenu.push_back(MenuEntry::info("may route to pricier providers for the same model."));
    menu.push_back(std::move(routing));

    MenuEntry cleanup = MenuEntry::command("Use LLM Cleanup", "toggleCleanup");
    cleanup.checked = state.cleanupEnabled;
    menu.push_back(cleanup);
    MenuEntry appAware = MenuEntry::command("Match Style to App", "toggleAppAware");
    appAware.checked = state.appAware;
    appAware.toolTip = "Casual in chat apps, formal in email, exact commands in code editors. Edit the list under "
                       "cleanup.appStyles in the settings file.";
    menu.push_back(appAware);
    if (state.appAware && state.frontAppLine)
        menu.push_back(MenuEntry::info("    " + *state.frontAppLine));
    MenuEntry styles = MenuEntry::command("Default Style: " + capitalised(state.style), "");
    for (const std::string_view style : AppStyle::styles) {
        MenuEntry item = MenuEntry::command(capitalised(std::string(style)), "selectDefaultStyle", std::string(style));
        // Only the setting is lowered, so a listed style can match only if it is itself in lower
        // case.
        item.checked = Text::lowercased(state.style) == style;
        styles.submenu.push_back(item);
    }
    menu.push_back(std::move(styles));
    menu.push_back(MenuEntry::command("Edit App Styles…", "openSettings"));
    if (state.spendCounted)
        menu.push_back(MenuEntry::command("Reset Spend Counter", "resetSpend"));
    // The counterpart of the "Add" line at the top: one of the two is present, and both send the
    // same action.
    if (state.hasOpenRouterKey)
        menu.push_back(MenuEntry::command("Change OpenRouter API Key…", "setOpenRouterKey"));
    menu.push_back(MenuEntry::separator());
    menu.push_back(MenuEntry::command(models.empty() ? "Load Model List" : "Refresh Model List", "refreshCatalog"));
    // An error hides the time of the last update, even when an older list is still shown.
    if (state.catalogError)
        menu.push_back(MenuEntry::info("⚠︎ " + *state.catalogError));
    else if (state.catalogUpdated)
        menu.push_back(
            MenuEntry::info(std::to_string(models.size()) + " models · prices updated " + *state.catalogUpdated));
    return menu;
}

std::vector<MenuEntry> build(const StatusMenuState& state, const OpenRouterCatalog& catalog)
{
    using Updater = StatusMenuState::UpdaterPhase;
    std::vector<MenuEntry> menu;
    menu.push_back(MenuEntry::info("Tamblor — " + statusWord(state)));
    // One line at most. The idle and failed phases both fall through to the offer, so an update
    // that failed can be chosen again.
    if (state.updater == Updater::downloading)
        menu.push_back(MenuEntry::info("Downloading the update…"));
    else if (state.updater == Updater::installing)
        menu.push_back(MenuEntry::info("Installing… Tamblor restarts in a moment."));
    else if (state.offeredVersion)
        menu.push_back(MenuEntry::command("Update to Tamblor " + *state.offeredVersion, "installUpdate"));
    if (state.keyboardHeldElsewhere)
        menu.push_back(MenuEntry::info(
            "⚠︎ Another window holds the keyboard (password prompt, screen lock or secure keyboard): dictations "
            "can't be typed"));
    MenuEntry enabled = MenuEntry::command("Enabled", "toggleEnabled");
    enabled.checked = state.enabled;
    menu.push_back(enabled);
    menu.push_back(MenuEntry::separator());

    menu.push_back(
        MenuEntry::info("Hotkey: " + state.hotkeyName + " — hold to talk, double-tap for hands-free, Esc cancels"));
    if (state.hotkeyError)
        menu.push_back(MenuEntry::info("⚠︎ " + *state.hotkeyError));
    std::string transcription = "Transcription: " + state.engineSummary;
    // A missing program hides a missing model, so one warning shows at a time; other engines get
    // neither.
    if (state.localEngine && !state.whisperFound)
        transcription += "  ⚠︎ whisper-cli not found";
    else if (state.localEngine && !state.localModelFound)
        transcription += "  ⚠︎ model not downloaded";
    menu.push_back(MenuEntry::info(transcription));
    if (state.speechModelsMissing)
        menu.push_back(MenuEntry::command("Download Speech Model…", "downloadSpeechModels"));
    // The title names the device picked, while the ticks inside follow the preference: "Automatic"
    // can be ticked under a title naming a particular microphone.
    MenuEntry microphone = MenuEntry::command("Microphone: " + state.chosenMicrophone.value_or("system default"), "");
    microphone.submenu = microphoneMenu(state);
    menu.push_back(std::move(microphone));

    std::string cleanupLine = "Cleanup: " + state.cleanupSummary;
    if (state.cleanupIsOpenRouter && state.cleanerModel) {
        if (const auto model = catalog.model(*state.cleanerModel)) {
            // Both prices must be zero to say free. Otherwise the cost of one dictation is scaled
            // up: 0.00042 gives "≈ $0.42 per 1k dictations". A model unknown to the catalogue adds
            // nothing.
            if (model->promptPrice == 0 && model->completionPrice == 0)
                cleanupLine += " · free";
            else
                cleanupLine += fmt::format(" · ≈ ${:.2f} per 1k dictations", model->typicalCost() * 1000);
        }
    }
    menu.push_back(MenuEntry::info(cleanupLine));
    MenuEntry cleanupModel = MenuEntry::command("Cleanup Model", "");
    cleanupModel.submenu = cleanupModelMenu(state, catalog);
    menu.push_back(std::move(cleanupModel));
    if (state.spendCounted && state.spendSummary)
        menu.push_back(MenuEntry::info(*state.spendSummary));
    if (state.configError)
        menu.push_back(MenuEntry::info("⚠︎ config.json has an error — see log"));
    menu.push_back(MenuEntry::separator());

    MenuEntry copy = MenuEntry::command("Copy Last Transcript", "copyLast");
    // Greyed out rather than left out: an open menu can take a new state in place, but lines that
    // come or go wait until it closes.
    copy.enabled = state.hasLastTranscript;
    menu.push_back(copy);
    MenuEntry retry = MenuEntry::command(state.lastRecordingSamples
            ? "Retry Last Recording (" + duration(*state.lastRecordingSamples) + ")"
            : std::string("Retry Last Recording"),
        "retryLast");
    // Tests that a recording exists, not its length; one of zero samples still counts and reads
    // "0:00". A busy controller greys the line but keeps its title.
    retry.enabled = state.lastRecordingSamples && state.controllerIdle;
    menu.push_back(retry);
    if (!state.learnedWords.empty()) {
        std::string words;
        // The text is empty only on the first pass, so the comma goes between words: “foo”, “bar”.
        for (const std::string& word : state.learnedWords)
            words += (words.empty() ? "" : ", ") + std::string("“") + word + "”";
        menu.push_back(MenuEntry::command(
            std::string(state.learnedWords.size() == 1 ? "Undo Learned Word " : "Undo Learned Words ") + words,
            "undoLearnedFix"));
    }
    if (state.failedNoteSamples) {
        MenuEntry note
            = MenuEntry::command("Retry Note Recording (" + duration(*state.failedNoteSamples) + ")", "retryNote");
        note.enabled = state.controllerIdle;
        menu.push_back(note);
    }
    // Zero or fewer days means no history is kept, and both lines go.
    if (state.historyKeepDays > 0) {
        MenuEntry show = MenuEntry::command("Show History…", "showHistory");
        show.enabled = state.historyHasEntries;
        menu.push_back(show);
        MenuEntry pause = MenuEntry::command("Pause History", "toggleHistoryPaused");
        pause.checked = state.historyPaused;
        menu.push_back(pause);
    }
    menu.push_back(MenuEntry::separator());

    // Desktop menus have no mixed check: an entry switched off by the desktop says so instead.
    MenuEntry login = MenuEntry::command(
        state.launchAtLoginSwitchedOff ? "Launch at Login (off in the desktop's startup settings)" : "Launch at Login",
        "toggleLogin");
    login.checked = state.launchAtLogin;
    menu.push_back(login);
    // The empty value is needed to reach the overload that takes a shortcut. Key presses choose
    // the first enabled entry with a matching shortcut, so each shortcut should be used once.
    menu.push_back(MenuEntry::command("Open Settings File…", "openSettings", {}, "Ctrl+,"));
    menu.push_back(MenuEntry::command("Reload Settings", "reloadSettings", {}, "Ctrl+R"));
    menu.push_back(MenuEntry::command("Open Config Folder", "openConfigFolder"));
    menu.push_back(MenuEntry::command("View Log", "openLog"));
    MenuEntry permissions = MenuEntry::command("Permissions", "");
    const std::tuple<const char*, bool, const char*> rows[] = {
        {"Microphone", state.microphoneAllowed, "Privacy_Microphone"},
        {"Accessibility (paste)", state.accessibilityOn, "Privacy_Accessibility"},
        {"Input Monitoring (hotkey)", state.keyboardWatched, "Privacy_ListenEvent"},
    };
    // The mark is part of the title, not a check state, because choosing a row opens its settings
    // pane whether or not the permission is granted.
    for (const auto& [name, granted, pane] : rows)
        permissions.submenu.push_back(
            MenuEntry::command(std::string(granted ? "✓" : "✗") + "  " + name, "openPrivacyPane", pane));
    menu.push_back(std::move(permissions));
    menu.push_back(MenuEntry::command("How to Use…", "showWelcome"));
    menu.push_back(MenuEntry::separator());
    menu.push_back(MenuEntry::command("Quit Tamblor", "quit", {}, "Ctrl+Q"));
    return menu;
}

} // namespace tamblor::StatusMenu
