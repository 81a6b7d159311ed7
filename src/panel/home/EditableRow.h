#pragma once

#include <QWidget>

#include <string>

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace tamblor {

// A row of the Words page that shows one entry with Edit and Remove and turns into the entry's
// edit form (its fields, Cancel and Save) after Edit or a double click. The form is made when
// editing first starts; Save is enabled while canSave() holds. Main thread only.
class EditableRow : public QWidget {
    Q_OBJECT

public:
    bool editing() const { return m_editing; }

    void startEditing();
    void cancel();
    virtual void save() = 0;
    virtual void remove() = 0;

    // Null until editing first starts.
    QPushButton* saveButton() const { return m_save; }

protected:
    // `kind` names the buttons: "rule" gives ruleEdit, ruleRemove, ruleCancel and ruleSave. With
    // `returnSaves`, Return or Enter in the form clicks Save.
    EditableRow(const QString& objectName, std::string kind, bool returnSaves, QWidget* parent);

    // The shown row, for the entry's own widgets before addEditAndRemove().
    QHBoxLayout* display() const { return m_displayLayout; }
    void addEditAndRemove(Qt::Alignment alignment = {});

    // Adds the form's fields (made once) above Cancel and Save.
    virtual void addFields(QVBoxLayout* form) = 0;
    // Puts the entry into the fields.
    virtual void fillFields() = 0;
    // The field that has the focus when editing starts.
    virtual QWidget* firstField() const = 0;
    // Whether the fields may be saved; asked only once the form is made.
    virtual bool fieldsCanBeSaved() const = 0;

    bool formMade() const { return m_form != nullptr; }
    void endEditing();
    void updateSaveButton();
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void makeForm();
    void setEditing(bool editing);

    std::string m_kind;
    bool m_returnSaves;
    bool m_editing = false;
    QWidget* m_display;
    QHBoxLayout* m_displayLayout;
    QWidget* m_form = nullptr;
    QPushButton* m_save = nullptr;
};

} // namespace tamblor
