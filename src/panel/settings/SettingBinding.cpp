/*
 * Ties settings controls to the panel model. A control gets a reader, which takes its value from
 * the model's state, and a writer, which reaches the shell through patch or act. Both ask for the
 * shell at the moment of the change, so a control can be bound before one is attached. The lambdas
 * stay in the controls and hold the model by reference, so the model must outlive them.
 */
#include "panel/settings/SettingBinding.h"

#include "panel/PanelActions.h"
#include "panel/kit/MenuPicker.h"
#include "panel/kit/Switch.h"
#include "panel/kit/ToggleNoteRow.h"
#include "panel/settings/SegmentedPicker.h"

#include <algorithm>
#include <memory>

namespace tamblor::SettingBinding {

QString dotted(const KeyPath& path)
{
    QStringList parts;
    for (const std::string& key : path)
        parts << QString::fromStdString(key);
    return parts.join(QLatin1Char('.'));
}

// True means only that a shell took the patch, not that the setting was written.
bool patch(PanelModel& model, KeyPath path, nlohmann::ordered_json value)
{
    PanelActions* shell = model.actions();
    if (!shell)
        return false;
    std::vector<ConfigPatcher::Patch> patches;
    patches.push_back({std::move(path), std::move(value)});
    shell->settings.patch(std::move(patches));
    return true;
}

bool act(PanelModel& model, const std::function<void(PanelActions&)>& action)
{
    PanelActions* shell = model.actions();
    if (!shell)
        return false;
    action(*shell);
    return true;
}

void bind(Switch& control, PanelModel& model, bool PanelModel::State::*field, KeyPath path)
{
    control.setObjectName(dotted(path));
    // The writer keeps its own path and passes a copy each time, because patch moves from its
    // argument and the switch can be flipped again.
    control.bind([&model, field] { return model.state().*field; }, [&model, path](bool on) { patch(model, path, on); });
}

void bind(ToggleNoteRow& row, PanelModel& model, bool PanelModel::State::*field, KeyPath path)
{
    // The switch inside the row gets the binding and the object name; the row's own name is
    // untouched.
    bind(*row.toggle(), model, field, std::move(path));
}

void bindAction(Switch& control,
    PanelModel& model,
    Reader<bool> read,
    std::function<void(PanelActions&, bool)> action,
    const QString& name)
{
    control.setObjectName(name);
    // The outer lambda is kept by the control, so it owns the action. The inner one may use
    // references, since act calls it before returning.
    control.bind([&model, read = std::move(read)] { return read(model.state()); },
        [&model, action = std::move(action)](bool on) { act(model, [&](PanelActions& shell) { action(shell, on); }); });
}

void bind(MenuPicker& picker, PanelModel& model, Reader<std::string> read, KeyPath path)
{
    picker.setObjectName(dotted(path));
    picker.bind([&model, read = std::move(read)] { return read(model.state()); },
        [&model, path](const std::string& chosen) { patch(model, path, chosen); });
}

void bind(SegmentedPicker& picker, PanelModel& model, Reader<std::string> read, KeyPath path)
{
    picker.setObjectName(dotted(path));
    picker.bind([&model, read = std::move(read)] { return read(model.state()); },
        [&model, path](const std::string& chosen) { patch(model, path, chosen); });
}

void bindAction(MenuPicker& picker,
    PanelModel& model,
    Reader<std::string> read,
    std::function<void(PanelActions&, const std::string&)> action,
    const QString& name)
{
    picker.setObjectName(name);
    picker.bind([&model, read = std::move(read)] { return read(model.state()); },
        [&model, action = std::move(action)](
            const std::string& chosen) { act(model, [&](PanelActions& shell) { action(shell, chosen); }); });
}

namespace {

std::string daysLabel(std::int64_t days)
{
    return days == 1 ? std::string("1 day") : std::to_string(days) + " days";
}

// The options for a stored count: the choices, plus the count itself when it is none of them.
std::vector<MenuPicker::Option> dayOptions(const std::vector<DayChoice>& choices, std::int64_t stored)
{
    std::vector<MenuPicker::Option> options;
    // With choices 0, 7, 30, a stored 14 gives 0, 7, 14, 30: it goes in before the first larger
    // choice. A stored 90 finds no larger one and is appended after the loop. A stored 30, or
    // anything below 1, counts as listed and adds nothing.
    const bool listed = stored < 1
        || std::any_of(choices.begin(), choices.end(), [stored](const DayChoice& c) { return c.days == stored; });
    bool placed = listed;
    for (const DayChoice& choice : choices) {
        if (!placed && choice.days > stored) {
            options.push_back({std::to_string(stored), daysLabel(stored)});
            placed = true;
        }
        options.push_back({std::to_string(choice.days), choice.label});
    }
    if (!placed)
        options.push_back({std::to_string(stored), daysLabel(stored)});
    return options;
}

} // namespace

void bindDays(MenuPicker& picker,
    PanelModel& model,
    Reader<std::int64_t> read,
    std::vector<DayChoice> choices,
    std::function<void(PanelActions&, std::int64_t)> write,
    const QString& name)
{
    picker.setObjectName(name);
    auto shared = std::make_shared<const std::vector<DayChoice>>(std::move(choices));
    // The options follow the stored count, so they are set each time the value is read.
    picker.bind(
        [&model, &picker, shared, read = std::move(read)] {
            const std::int64_t stored = read(model.state());
            // The options are set before the id is returned, so that a count outside the choices
            // has an item to select. A stored -5 is returned as "0", the id of the choice for no
            // limit or off.
            picker.setOptions(dayOptions(*shared, stored));
            return std::to_string(stored < 1 ? 0 : stored);
        },
        [&model, write = std::move(write)](const std::string& chosen) {
            // The ids come from std::to_string in dayOptions, so they parse as whole numbers;
            // std::stoll would throw on an id that is not one.
            const std::int64_t days = std::stoll(chosen);
            act(model, [&](PanelActions& shell) { write(shell, days); });
        });
}

} // namespace tamblor::SettingBinding
