#pragma once

#include <filesystem>

namespace tamblor::Paths {

// Fixed locations, each computed once on first use and unchanged for the rest of the process.

// The settings folder: $CORVELA_CONFIG_DIR when set and not empty (a leading "~" is the home
// folder, a relative path is taken from the working directory); otherwise
// $XDG_CONFIG_HOME/corvela when XDG_CONFIG_HOME is absolute, else ~/.config/corvela.
const std::filesystem::path& configDir();
// "config.json" in configDir().
const std::filesystem::path& configFile();
// ".env" in configDir().
const std::filesystem::path& envFile();
// "models" in configDir().
const std::filesystem::path& modelsDir();
// $XDG_STATE_HOME/tamblor/Tamblor.log (default ~/.local/state/tamblor/Tamblor.log). Never inside
// the settings folder and not moved by CORVELA_CONFIG_DIR.
const std::filesystem::path& logFile();
// $XDG_STATE_HOME/tamblor/defaults.json: the user-defaults store (on/off switch, spending counters,
// update bookkeeping). Beside the log, outside the settings folder.
const std::filesystem::path& userDefaultsFile();
// $XDG_STATE_HOME/tamblor/kept-recording.wav: where the recordings of dictations not yet finished
// are kept for "Retry Last Recording" after a quit or a crash (0600): that name, from earlier
// versions, and "kept-recording-<time>-<n>.wav" beside it.
const std::filesystem::path& keptRecordingFile();
// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart): where desktops find what to start at
// login.
const std::filesystem::path& autostartDir();

// Creates configDir() and modelsDir() with any missing parents. Failures are ignored: the write
// that follows reports its own.
void ensureDirs();

} // namespace tamblor::Paths
