#pragma once

#include "cleanup/OpenRouterModel.h"
#include "cleanup/OpenRouterRouting.h"
#include "cleanup/PaidPrices.h"
#include "input/AudioDevice.h"
#include "panel/PanelModel.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tamblor {

// One line of the tray icon's menu, as data: built from the state of things, compared with the
// menu shown, and only then turned into Qt actions.
struct MenuEntry {
    enum class Kind { item, separator, section };
    Kind kind = Kind::item;
    std::string title; // plain text, shown as it is
    bool enabled = true;
    std::optional<bool> checked; // none: not a checkable item
    std::string action; // what choosing it does; empty for an information line
    std::string value; // the item's argument (a device, a model id, a routing, a style, a pane)
    std::string toolTip;
    std::vector<MenuEntry> submenu;
    // The key equivalent in Qt's portable text ("Ctrl+Q"); empty for none.
    std::string shortcut;

    bool operator==(const MenuEntry&) const = default;

    static MenuEntry separator() { return MenuEntry{Kind::separator, {}, false, {}, {}, {}, {}, {}, {}}; }
    // A section title: a disabled line (this desktop's menus have no section headers).
    static MenuEntry section(std::string title)
    {
        return MenuEntry{Kind::section, std::move(title), false, {}, {}, {}, {}, {}, {}};
    }
    static MenuEntry info(std::string title)
    {
        return MenuEntry{Kind::item, std::move(title), false, {}, {}, {}, {}, {}, {}};
    }
    static MenuEntry command(std::string title, std::string action, std::string value = {})
    {
        return MenuEntry{Kind::item, std::move(title), true, {}, std::move(action), std::move(value), {}, {}, {}};
    }
    // The same with a key equivalent.
    static MenuEntry command(std::string title, std::string action, std::string value, std::string shortcut)
    {
        MenuEntry entry = command(std::move(title), std::move(action), std::move(value));
        entry.shortcut = std::move(shortcut);
        return entry;
    }
};

// Everything the menu shows, read from the application in one go.
struct StatusMenuState {
    using WallTime = std::chrono::system_clock::time_point;
    using Phase = PanelModel::ControllerPhase;
    enum class UpdaterPhase { idle, failed, downloading, installing };

    Phase phase = Phase::idle;
    bool enabled = true;
    UpdaterPhase updater = UpdaterPhase::idle;
    std::optional<std::string> offeredVersion; // a release on offer that was not skipped
    std::string hotkeyName; // the dictation key in the desktop's key names ("Right Alt")
    std::optional<std::string> hotkeyError;
    std::string engineSummary;
    bool localEngine = false;
    bool whisperFound = true;
    bool localModelFound = true;
    bool speechModelsMissing = false;
    std::optional<std::string> chosenMicrophone; // the device the preference picks, by name
    std::string micPreference; // audio.inputDevice as written
    std::vector<AudioDevice> devices;
    std::optional<std::string> defaultInputName;
    std::string cleanupSummary;
    bool cleanupIsOpenRouter = false;
    std::optional<std::string> cleanerModel; // the OpenRouter model in use
    std::optional<std::string> spendSummary; // shown once a dictation cost was counted
    bool configError = false;
    bool hasLastTranscript = false;
    std::optional<std::int64_t> lastRecordingSamples;
    bool controllerIdle = true;
    std::optional<std::int64_t> failedNoteSamples; // a note whose transcription failed, kept for a retry
    std::vector<std::string> learnedWords; // the corrected words of the last learned fixes
    std::int64_t historyKeepDays = 7;
    bool historyPaused = false;
    bool historyHasEntries = false;
    bool launchAtLogin = false;
    // The entry is there, but the desktop's start-up settings switched it off.
    bool launchAtLoginSwitchedOff = false;
    bool microphoneAllowed = false;
    bool accessibilityOn = false;
    bool keyboardWatched = false;
    bool keyboardHeldElsewhere = false; // another window holds the whole keyboard

    // Cleanup model submenu.
    bool hasOpenRouterKey = false;
    bool cleanupEnabled = true;
    bool appAware = true;
    std::string style = "standard";
    std::optional<std::string> frontAppLine; // "In Slack: casual", computed by the caller
    OpenRouterRouting routing = OpenRouterRouting::balanced;
    std::vector<std::string> favorites;
    std::map<std::string, PaidPrices::Average> paidPrices;
    bool catalogLoading = false;
    std::optional<std::string> catalogError;
    std::optional<std::string> catalogUpdated; // "2 hours ago"
    bool spendCounted = false;
};

class OpenRouterCatalog;

namespace StatusMenu {

std::vector<MenuEntry> build(const StatusMenuState& state, const OpenRouterCatalog& catalog);
std::vector<MenuEntry> microphoneMenu(const StatusMenuState& state);
std::vector<MenuEntry> cleanupModelMenu(const StatusMenuState& state, const OpenRouterCatalog& catalog);
// "1:15" for 75 s of samples at 16 kHz.
std::string duration(std::int64_t samples);
// "&" doubled, so a menu shows the text and takes no mnemonic from it.
std::string escapedForMenu(const std::string& text);

} // namespace StatusMenu
} // namespace tamblor

class QMenu;

namespace tamblor::StatusMenu {

// Shows the entries in the menu; choosing one calls `chosen` with its action and value. Titles are
// shown literally ("&" takes no mnemonic). Key equivalents show beside their titles and choose their
// entry while the menu or one of its submenus is open. Lines that stay where they were keep their
// actions (new titles, states and values are set on them); while the menu is open that is all
// that changes, so that it never lets go of the keyboard, and lines that come or go wait until it
// closes.
void fill(QMenu& menu,
    const std::vector<MenuEntry>& entries,
    const std::function<void(const std::string& action, const std::string& value)>& chosen);

} // namespace tamblor::StatusMenu
