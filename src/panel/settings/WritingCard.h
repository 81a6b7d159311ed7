#pragma once

#include "panel/settings/SettingsCard.h"

class QPlainTextEdit;
class QPushButton;

namespace tamblor {

class PanelModel;
class PlainButton;
class SegmentedPicker;
class TextLabel;

// The card of the "Spelling & words" group: the spelling variant with its example line, fixing
// near-misses, learning from fixes, and the "About me" line with its own small editor.
class WritingCard final : public SettingsCard {
    Q_OBJECT

public:
    explicit WritingCard(PanelModel& model, QWidget* parent = nullptr);

    // "Add"/"Edit": the editor starts from the saved text.
    void editAboutMe();
    void cancelAboutMe();
    // One patch of cleanup.aboutMe with the draft trimmed of spaces and line breaks at both ends
    // (inner line breaks stay); the editor closes, with or without a shell.
    void saveAboutMe();
    bool editingAboutMe() const { return m_editing; }

    SegmentedPicker* spelling() const { return m_spelling; }
    QPlainTextEdit* aboutMeEditor() const { return m_editor; }

private:
    void showAboutMe();

    PanelModel& m_model;
    bool m_editing = false;
    SegmentedPicker* m_spelling;
    TextLabel* m_example;
    PlainButton* m_addEdit;
    QWidget* m_editorBox;
    QPlainTextEdit* m_editor;
    TextLabel* m_aboutMe;
};

} // namespace tamblor
