#pragma once

#include "settings/Config.h"

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace tamblor {

class PanelModel;
class PlainButton;
class TextLabel;

// "Your buttons": the user's own note actions (a name, what the notes model should write, an
// optional model), edited one at a time in an inline form. Every change sends the whole list to
// the application, and the list on screen follows the reloaded settings.
class CustomActionsEditor final : public QWidget {
    Q_OBJECT

public:
    using CustomAction = Config::NotesSettings::CustomAction;

    explicit CustomActionsEditor(PanelModel& model, QWidget* parent = nullptr);

    // Opens the form: filled with the action's values, or empty for a new one.
    void start(const std::optional<CustomAction>& action);
    // Stores the form's action (in place of the one edited, else at the end) and closes the form.
    void save();
    void refresh();

    bool adding() const { return m_adding; }
    const std::optional<std::string>& editingID() const { return m_editingID; }
    QWidget* form() const { return m_form; }
    QLineEdit* nameField() const { return m_name; }
    QPlainTextEdit* instructionField() const { return m_instruction; }
    QLineEdit* modelField() const { return m_modelID; }
    QPushButton* saveButton() const { return m_save; }
    PlainButton* addButton() const { return m_add; }
    // The rows of the actions (without the one replaced by the form).
    std::vector<QWidget*> rows() const;

private:
    void rebuildRows();
    void remove(const std::string& id);
    void closeForm();

    PanelModel& m_model;
    std::optional<std::string> m_editingID;
    bool m_adding = false;
    std::vector<CustomAction> m_shown;

    PlainButton* m_add;
    QVBoxLayout* m_list;
    std::vector<QWidget*> m_rows;
    QWidget* m_form;
    QLineEdit* m_name;
    QPlainTextEdit* m_instruction;
    QLineEdit* m_modelID;
    QPushButton* m_cancel;
    QPushButton* m_save;
    TextLabel* m_hint;
};

} // namespace tamblor
