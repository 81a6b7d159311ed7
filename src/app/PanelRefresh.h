#pragma once

#include "input/AudioDevice.h"
#include "panel/PanelModel.h"

#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamblor::PanelRefresh {

using WallTime = std::chrono::system_clock::time_point;

// The value when it is exactly one of the allowed words, else the fallback.
std::string oneOf(const std::string& value, std::initializer_list<std::string_view> allowed, std::string_view fallback);
// The same, compared and answered in lower case.
std::string
oneOfLowercased(const std::string& value, std::initializer_list<std::string_view> allowed, std::string_view fallback);

// audio.inputDevice as the choices name it: "auto" for empty or "automatic", "system" for
// "default" (any case), else the text unchanged.
std::string micPreference(const std::string& setting);
// "Automatic", "System default", one choice per device (its name as id and title; the
// preference as id for the device whose source name it is), and the preference marked
// " (not connected)" when it is none of those.
std::vector<PanelModel::MicOption> micOptions(const std::string& preference, const std::vector<AudioDevice>& devices);

// "3 minutes ago", "yesterday", "in 2 hours": the date against now, in words.
std::string relativeDate(WallTime date, WallTime now);
// The catalogue's line: its error, else the count and how old the prices are, else "Loading…"
// while a fetch runs, else nothing.
std::string catalogStatus(const std::optional<std::string>& lastError,
    std::optional<WallTime> updatedAt,
    std::size_t modelCount,
    bool loading,
    WallTime now);

// The three permissions in the panel's order.
std::vector<PanelModel::Permission>
permissions(const std::string& hotkeyName, bool microphone, bool keyboard, bool accessibility);

// Standing problems: a broken settings file, an unknown hotkey, another window holding the whole
// keyboard, a missing speech engine.
std::vector<std::string> warnings(const std::optional<std::string>& configError,
    const std::optional<std::string>& hotkeyError,
    bool keyboardHeldElsewhere,
    bool localEngineMissing);

// Stores whose last save failed (a full disk, say), in the log's words: "Couldn't save
// history.json: …", "Couldn't save stats.json: …". Each stands until a save writes again.
std::vector<std::string> saveWarnings(const std::optional<std::string>& historyFailure,
    const std::optional<std::string>& statsFailure);

// Learned fixes as "heard → correct, …"; none when there are none.
std::optional<std::string> learnedFixText(const std::vector<std::pair<std::string, std::string>>& fixes);

} // namespace tamblor::PanelRefresh
