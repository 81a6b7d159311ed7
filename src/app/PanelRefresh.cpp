/*
 * Turns settings, device lists, dates and failures into the words and choices the panel shows. The
 * functions keep no state between calls, and the current time comes in as an argument, so equal
 * input gives equal output. Some build on each other: oneOfLowercased() hands on to oneOf(),
 * catalogStatus() words the age of the prices through relativeDate(), and micPreference() answers
 * with the same "auto" and "system" ids that micOptions() gives its first two choices.
 */
#include "app/PanelRefresh.h"

#include "support/Text.h"

#include <fmt/format.h>

#include <algorithm>

namespace tamblor::PanelRefresh {

std::string oneOf(const std::string& value, std::initializer_list<std::string_view> allowed, std::string_view fallback)
{
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end() ? value : std::string(fallback);
}

std::string
oneOfLowercased(const std::string& value, std::initializer_list<std::string_view> allowed, std::string_view fallback)
{
    // Only the value is lowered, so the allowed words must be written in lower case or they can't
    // match; the fallback comes back as given.
    return oneOf(Text::lowercased(value), allowed, fallback);
}

std::string micPreference(const std::string& setting)
{
    const std::string lower = Text::lowercased(setting);
    if (lower.empty() || lower == "automatic")
        return "auto";
    if (lower == "default")
        return "system";
    // Returns the setting and not its lowered copy, because micOptions() compares device names and
    // uids with case.
    return setting;
}

// Compares the preference with case against the ids it builds, so exactly that text has to come
// back as an id for the current choice to be found.
std::vector<PanelModel::MicOption> micOptions(const std::string& preference, const std::vector<AudioDevice>& devices)
{
    std::vector<PanelModel::MicOption> options{{"auto", "Automatic"}, {"system", "System default"}};
    // The setting may name a device by its sound server's source name, as the recording, the
    // check and the tray menu accept: that device's choice then carries the setting as it is.
    for (const AudioDevice& device : devices)
        options.push_back({!device.uid.empty() && device.uid == preference ? device.uid : device.name, device.name});
    const bool listed = std::any_of(
        options.begin(), options.end(), [&](const PanelModel::MicOption& option) { return option.id == preference; });
    // An unplugged device still gets a row, so the current setting stays among the choices instead
    // of matching none of them.
    if (!listed)
        options.push_back({preference, preference + " (not connected)"});
    return options;
}

std::string relativeDate(WallTime date, WallTime now)
{
    using namespace std::chrono;
    // The cast drops fractions towards zero, so a date half a second ahead counts as 0 and reads
    // "just now", not "in a moment".
    const auto seconds = duration_cast<std::chrono::seconds>(now - date).count();
    const bool future = seconds < 0;
    const long long span = future ? -seconds : seconds;
    if (span < 60)
        return future ? "in a moment" : "just now";
    struct Unit {
        long long seconds;
        const char* one;
        const char* many;
    };
    // Must run from the longest unit to the shortest, as the loop answers with the first one that
    // fits. Months are 30 days and years 365, so 45 days give "1 month ago" and 360 days "12
    // months ago".
    static constexpr Unit units[] = {{365LL * 86400, "year", "years"}, {30LL * 86400, "month", "months"},
        {7LL * 86400, "week", "weeks"}, {86400, "day", "days"}, {3600, "hour", "hours"}, {60, "minute", "minutes"}};
    for (const Unit& unit : units) {
        if (span < unit.seconds)
            continue;
        const long long count = span / unit.seconds;
        // Counts elapsed time, not calendar days: 30 hours are 108000 s, which divided by 86400
        // gives 1, so "yesterday" whatever the hour.
        if (unit.seconds == 86400 && count == 1)
            return future ? "tomorrow" : "yesterday";
        const std::string amount = fmt::format("{} {}", count, count == 1 ? unit.one : unit.many);
        return future ? "in " + amount : amount + " ago";
    }
    return "just now";
}

std::string catalogStatus(const std::optional<std::string>& lastError,
    std::optional<WallTime> updatedAt,
    std::size_t modelCount,
    bool loading,
    WallTime now)
{
    if (lastError)
        return "Couldn't update: " + *lastError;
    // Once a fetch has succeeded, loading no longer shows: the count and age stay up during a
    // refresh.
    if (updatedAt)
        return fmt::format("{} models · prices updated {}", modelCount, relativeDate(*updatedAt, now));
    return loading ? "Loading…" : "";
}

std::vector<PanelModel::Permission>
permissions(const std::string& hotkeyName, bool microphone, bool keyboard, bool accessibility)
{
    // The first strings are spelled as the anchors that PrivacyLinks::action() compares exactly,
    // so change both places together.
    return {
        {"Privacy_Microphone", "Microphone", "To hear you while you dictate", microphone},
        {"Privacy_ListenEvent", "Input Monitoring", "To notice the " + hotkeyName + " key in any app", keyboard},
        {"Privacy_Accessibility", "Accessibility", "To paste the text where your cursor is", accessibility},
    };
}

std::vector<std::string> warnings(const std::optional<std::string>& configError,
    const std::optional<std::string>& hotkeyError,
    bool keyboardHeldElsewhere,
    bool localEngineMissing)
{
    // The checks are independent, so several problems can stand at once, in this order.
    std::vector<std::string> found;
    if (configError)
        found.push_back("Settings file problem: " + *configError);
    if (hotkeyError)
        found.push_back(*hotkeyError);
    if (keyboardHeldElsewhere)
        found.emplace_back("Another window holds the keyboard (a password prompt, a screen lock or a terminal's "
                           "secure keyboard), so dictations can't be typed until it lets go.");
    if (localEngineMissing)
        found.emplace_back("The speech engine is missing.");
    return found;
}

std::vector<std::string> saveWarnings(const std::optional<std::string>& historyFailure,
    const std::optional<std::string>& statsFailure)
{
    std::vector<std::string> found;
    if (historyFailure)
        found.push_back("Couldn't save history.json: " + *historyFailure);
    if (statsFailure)
        found.push_back("Couldn't save stats.json: " + *statsFailure);
    return found;
}

std::optional<std::string> learnedFixText(const std::vector<std::pair<std::string, std::string>>& fixes)
{
    if (fixes.empty())
        return std::nullopt;
    std::string text;
    // Each pair adds at least the arrow, so empty text marks the first pair: (a, b) and (c, d)
    // give "a → b, c → d".
    for (const auto& [heard, correct] : fixes)
        text += (text.empty() ? "" : ", ") + heard + " → " + correct;
    return text;
}

} // namespace tamblor::PanelRefresh
