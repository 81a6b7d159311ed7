#pragma once

#include "notes/NoteAction.h"

#include <QUuid>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QLineEdit;
class QPushButton;

namespace tamblor {

class Inbox;
class PanelModel;
class PillButton;
class TextLabel;

// Under every note: one button per note action (built-in, then the user's own) and an extract
// panel; each asks the application to make a new output in the background. When the note gains
// outputs, the newest one is reported through onCreated (the note view shows it).
class CreateOutputBar final : public QWidget {
    Q_OBJECT

public:
    CreateOutputBar(PanelModel& model,
        Inbox& inbox,
        std::function<void(const QUuid&)> onCreated,
        QWidget* parent = nullptr);

    // The note shown; counting starts afresh from its outputs.
    void setNote(const QUuid& noteID);
    void run(const NoteAction& action);
    void extractCustom();
    void refresh();

    // The symbol of an action's button.
    static std::string icon(const std::string& key);

    bool showingExtract() const { return m_showingExtract; }
    const std::vector<PillButton*>& actionButtons() const { return m_actionButtons; }
    PillButton* extractToggle() const { return m_extractToggle; }
    const std::vector<PillButton*>& extractButtons() const { return m_extractButtons; }
    QLineEdit* extractField() const { return m_extractField; }
    QPushButton* extractButton() const { return m_extract; }
    TextLabel* keyMessage() const { return m_keyMessage; }

private:
    std::size_t outputCount() const;
    void setShowingExtract(bool showing);

    PanelModel& m_model;
    Inbox& m_inbox;
    std::function<void(const QUuid&)> m_onCreated;
    QUuid m_noteID;
    bool m_showingExtract = false;
    std::size_t m_countBefore = 0;
    std::size_t m_seenCount = 0;
    std::vector<NoteAction> m_actions;

    QWidget* m_pills;
    std::vector<PillButton*> m_actionButtons;
    PillButton* m_extractToggle;
    QWidget* m_extractPanel;
    std::vector<PillButton*> m_extractButtons;
    QLineEdit* m_extractField;
    QPushButton* m_extract;
    TextLabel* m_keyMessage;
};

} // namespace tamblor
