#pragma once

#include "panel/PanelModel.h"

#include <functional>

class QWidget;

namespace tamblor {

class ModelDownloader;
class OpenRouterKeyRow;
class SettingsCard;

// The groups of the Settings tab that are no card type of their own: each function builds a
// group's content, which updates itself in place from its refresh().
namespace SettingsGroups {

// "AI cleanup": the switches, the model, the routing and its note, the OpenRouter key.
SettingsCard* cleanupCard(PanelModel& model, OpenRouterKeyRow*& keyRow);
// "Writing style": matching the app, the app styles, the default style.
SettingsCard* writingStyleCard(PanelModel& model);
// "Recording": the hotkey row, the pill, the switches.
SettingsCard* recordingCard(PanelModel& model);
// "Speech", first piece: the engine in force.
SettingsCard* engineCard(PanelModel& model);
using SpeechRowMaker = std::function<QWidget*(PanelModel&, const PanelModel::SpeechModelRow&)>;
// Shows a newer state of the same model in a row the maker made.
using SpeechRowUpdate = std::function<void(QWidget*, const PanelModel::SpeechModelRow&)>;
// "Speech", second piece: one row per speech model, made by `makeRow`, with a divider between
// rows. A row whose model stays in the list is updated in place when `updateRow` is given;
// otherwise the rows are made again when the list changes.
SettingsCard* speechModelsCard(PanelModel& model, SpeechRowMaker makeRow, SpeechRowUpdate updateRow = {});
// The same with the full speech-model row: state line, Download or Try Again, progress with a stop
// button, Remove. Downloads start and stop on `downloader` (null: those buttons do nothing).
SettingsCard* speechModelsCard(PanelModel& model, ModelDownloader* downloader);
// "App": launch at login, update checks, the version with its button.
SettingsCard* appCard(PanelModel& model);
// "Permissions": one row per permission, rebuilt when the list changes.
SettingsCard* permissionsCard(PanelModel& model);
// "Backup & help": two lines of small buttons.
QWidget* backupButtons(PanelModel& model);

// The "Speech" group's subtitle: where speech is turned into text, by the engine in force.
QString speechSubtitle(const std::string& engine);

} // namespace SettingsGroups
} // namespace tamblor
