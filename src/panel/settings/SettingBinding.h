#pragma once

#include "panel/PanelModel.h"
#include "settings/ConfigPatcher.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tamblor {

class MenuPicker;
struct PanelActions;
class SegmentedPicker;
class Switch;
class ToggleNoteRow;

// How a settings control reads and writes its setting. A control shows a field of the panel model
// and keeps no value of its own: a change is handed to the shell as one patch of config.json with
// one (key path, value) pair, or as one named action, and the control shows the model's value
// again right away. So a change that was dropped (no shell attached) or failed snaps back at once,
// and one that was made shows when the refreshed model says so. A refresh only re-reads: it never
// sends anything. Bound controls are named after their key path ("cleanup.enabled") or action.
//   SettingBinding::bind(*row, model, &PanelModel::State::sounds, {"ui", "sounds"});
//   SettingBinding::bind(*picker, model, [](const auto& s) { return s.includeCopied; }, {"output", "includeCopied"});
//   SettingBinding::act(model, [](PanelActions& shell) { shell.links.openLog(); });
namespace SettingBinding {

using KeyPath = ConfigPatcher::KeyPath;
template <class T>
using Reader = std::function<T(const PanelModel::State&)>;

// The key path with dots: "cleanup.enabled".
QString dotted(const KeyPath& path);

// Hands one change to the shell: settings.patch with exactly this one pair. Without a shell nothing
// happens; returns whether the change was handed on.
bool patch(PanelModel& model, KeyPath path, nlohmann::ordered_json value);
// Runs an operation of the shell; without a shell nothing happens. Returns whether it ran.
bool act(PanelModel& model, const std::function<void(PanelActions&)>& action);

// A switch bound to a Boolean field and its key path.
void bind(Switch& control, PanelModel& model, bool PanelModel::State::*field, KeyPath path);
void bind(ToggleNoteRow& row, PanelModel& model, bool PanelModel::State::*field, KeyPath path);
// A switch whose change runs an operation of the shell (named `name`).
void bindAction(Switch& control,
    PanelModel& model,
    Reader<bool> read,
    std::function<void(PanelActions&, bool)> action,
    const QString& name);
// A menu of texts bound to a key path; the ids of its options are the stored texts.
void bind(MenuPicker& picker, PanelModel& model, Reader<std::string> read, KeyPath path);
// A segmented choice of texts bound to a key path; the segments' ids are the stored texts.
void bind(SegmentedPicker& picker, PanelModel& model, Reader<std::string> read, KeyPath path);
// A menu of texts whose choice runs an operation of the shell (named `name`).
void bindAction(MenuPicker& picker,
    PanelModel& model,
    Reader<std::string> read,
    std::function<void(PanelActions&, const std::string&)> action,
    const QString& name);

// A day-count menu: `choices` (days, label) in menu order, 0 among them for the choice below 1
// ("Forever", "Off"). A stored count below 1 shows that choice; any other count outside the
// choices shows as an extra, selected "N days" item. The chosen count goes to `write`, which runs
// only with a shell attached.
struct DayChoice {
    std::int64_t days;
    std::string label;
};
void bindDays(MenuPicker& picker,
    PanelModel& model,
    Reader<std::int64_t> read,
    std::vector<DayChoice> choices,
    std::function<void(PanelActions&, std::int64_t)> write,
    const QString& name);

} // namespace SettingBinding
} // namespace tamblor
