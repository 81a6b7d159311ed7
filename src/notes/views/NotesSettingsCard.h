#pragma once

#include <QWidget>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

class QPushButton;

namespace tamblor {

class CustomActionsEditor;
class KeyCap;
class MenuPicker;
class NavigationRow;
class PanelModel;
class PlainButton;
class TextLabel;

// The Settings page's notes card: the note key, the first output of every new note, the notes model,
// its routing, the longest note and the user's own output buttons. It reads the panel model and
// changes settings only through the application (patches of config.json and note-key actions).
class NotesSettingsCard final : public QWidget {
    Q_OBJECT

public:
    explicit NotesSettingsCard(PanelModel& model, QWidget* parent = nullptr);

    // The name shown for the notes model: the catalogue name without its vendor, else the id.
    static std::string modelDisplayName(const PanelModel& model);

    void refresh();

    MenuPicker* firstOutputPicker() const { return m_firstOutput; }
    MenuPicker* routingPicker() const { return m_routing; }
    MenuPicker* longestPicker() const { return m_longest; }
    NavigationRow* modelRow() const { return m_modelRow; }
    CustomActionsEditor* editor() const { return m_editor; }

private:
    void patch(const std::vector<std::string>& keyPath, const nlohmann::ordered_json& value);

    PanelModel& m_model;
    QWidget* m_showing;
    KeyCap* m_key;
    TextLabel* m_off;
    QPushButton* m_change;
    QWidget* m_capturing;
    QPushButton* m_cancel;
    QWidget* m_links;
    PlainButton* m_backToDefault;
    PlainButton* m_turnOff;
    TextLabel* m_keyHint;
    MenuPicker* m_firstOutput;
    NavigationRow* m_modelRow;
    MenuPicker* m_routing;
    MenuPicker* m_longest;
    CustomActionsEditor* m_editor;
};

} // namespace tamblor
