#pragma once

#include "text/PersonalDictionary.h"

#include <QWidget>

class QLineEdit;
class QPushButton;

namespace tamblor {

class PanelModel;
class PlainButton;
class SnippetPreview;
class SnippetTextEditor;

// One snippet of the Words page: its preview with Edit and Remove, or (after Edit or a double click)
// a form with the name, the text, Cancel and Save. Every change hands the whole dictionary to the
// application; the row itself never changes the list.
class SnippetRow final : public QWidget {
    Q_OBJECT

public:
    SnippetRow(PanelModel& model, PersonalDictionary::Snippet snippet, QWidget* parent = nullptr);

    const PersonalDictionary::Snippet& snippet() const { return m_snippet; }
    bool editing() const { return m_editing; }

    void startEditing();
    void cancel();
    void save();
    void remove();
    // Whether the edit form may be saved: the name has a key and the text is not blank.
    bool canSave() const;

    // The edit form's controls: null until editing first starts.
    QLineEdit* nameField() const { return m_nameField; }
    SnippetTextEditor* textEditor() const { return m_textEditor; }
    QPushButton* saveButton() const { return m_save; }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void makeForm();
    void setEditing(bool editing);
    void updateSaveButton();

    PanelModel& m_model;
    PersonalDictionary::Snippet m_snippet;
    bool m_editing = false;
    QWidget* m_display;
    // The edit form, made when editing first starts.
    QWidget* m_form = nullptr;
    QLineEdit* m_nameField = nullptr;
    SnippetTextEditor* m_textEditor = nullptr;
    QPushButton* m_save = nullptr;
};

} // namespace tamblor
