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

    QLineEdit* nameField() const { return m_nameField; }
    SnippetTextEditor* textEditor() const { return m_textEditor; }
    QPushButton* saveButton() const { return m_save; }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void setEditing(bool editing);
    void updateSaveButton();

    PanelModel& m_model;
    PersonalDictionary::Snippet m_snippet;
    bool m_editing = false;
    QWidget* m_display;
    QWidget* m_form;
    QLineEdit* m_nameField;
    SnippetTextEditor* m_textEditor;
    QPushButton* m_save;
};

} // namespace tamblor
