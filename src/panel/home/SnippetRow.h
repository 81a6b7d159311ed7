#pragma once

#include "panel/home/EditableRow.h"
#include "text/PersonalDictionary.h"

class QLineEdit;

namespace tamblor {

class PanelModel;
class PlainButton;
class SnippetPreview;
class SnippetTextEditor;

// One snippet of the Words page: its preview with Edit and Remove, or (after Edit or a double click)
// a form with the name, the text, Cancel and Save. Every change hands the whole dictionary to the
// application; the row itself never changes the list.
class SnippetRow final : public EditableRow {
    Q_OBJECT

public:
    SnippetRow(PanelModel& model, PersonalDictionary::Snippet snippet, QWidget* parent = nullptr);

    const PersonalDictionary::Snippet& snippet() const { return m_snippet; }

    void save() override;
    void remove() override;
    // Whether the edit form may be saved: the name has a key and the text is not blank.
    bool canSave() const;

    // The edit form's controls: null until editing first starts.
    QLineEdit* nameField() const { return m_nameField; }
    SnippetTextEditor* textEditor() const { return m_textEditor; }

private:
    void addFields(QVBoxLayout* form) override;
    void fillFields() override;
    QWidget* firstField() const override;
    bool fieldsCanBeSaved() const override;

    PanelModel& m_model;
    PersonalDictionary::Snippet m_snippet;
    QLineEdit* m_nameField = nullptr;
    SnippetTextEditor* m_textEditor = nullptr;
};

} // namespace tamblor
