#pragma once

#include "notes/InboxEntry.h"

#include <QUuid>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tamblor {

class Card;
class CreateOutputBar;
class Inbox;
class InboxWatcher;
class KeyCap;
class NoteDates;
class NoteTextView;
class PanelModel;
class PillButton;
class PlainButton;
class RefineBox;
class Scheduler;
class TextLabel;

// One inbox entry and the tools to work on it: its text and outputs as tabs, editing, renaming,
// pinning and deleting, adding more spoken text, and making and refining outputs. It looks its
// entry up afresh on every change, so edits made elsewhere show at once. Typing is never disturbed
// by a refresh: the fields keep their text, cursor, selection and focus.
class NoteDetailView final : public QWidget {
    Q_OBJECT

public:
    // Set by the preview renderer to show that output's tab; none in normal use.
    static std::optional<std::string> previewOutputLabel;

    NoteDetailView(PanelModel& model,
        Inbox& inbox,
        Scheduler& scheduler,
        const QUuid& noteID,
        bool compact,
        QWidget* parent = nullptr);
    ~NoteDetailView() override;

    const QUuid& noteID() const { return m_noteID; }
    // Another note is shown: back to its own text, editing, renaming and the delete confirmation end.
    void setNoteID(const QUuid& noteID);
    // Starts editing the note's own text when the panel model asks for it for this note.
    void startEditingIfAsked();
    void refresh();

    const std::optional<QUuid>& selectedTab() const { return m_selectedTab; }
    bool editing() const { return m_editing; }
    bool editingTitle() const { return m_editingTitle; }
    bool confirmingDelete() const { return m_confirmingDelete; }
    bool copied() const { return m_copied; }
    // The tab buttons, "Original" first.
    std::vector<QAbstractButton*> tabButtons() const;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildHeader(QWidget* body);
    void buildTools(QWidget* body);
    void buildContent(QWidget* body);
    void buildFooter(QWidget* body);
    void chooseTab(const std::optional<QUuid>& tab);
    void startEditing(const std::string& text, const std::optional<QUuid>& outputID);
    void saveEdit();
    void saveTitle();
    void setConfirmingDelete(bool confirming);
    void copyShown();
    void rebuildTabs(const InboxEntry& entry);
    std::optional<NoteOutput> shownOutput(const InboxEntry& entry) const;

    PanelModel& m_model;
    Inbox& m_inbox;
    Scheduler& m_scheduler;
    QUuid m_noteID;
    bool m_compact;
    InboxWatcher* m_watcher;

    std::optional<QUuid> m_selectedTab;
    bool m_editing = false;
    // The text an edit started on: the note's own (none) or an output's.
    std::optional<QUuid> m_editOutputID;
    bool m_editingTitle = false;
    bool m_confirmingDelete = false;
    bool m_copied = false;
    bool m_appeared = false;
    std::uint64_t m_confirmTimer = 0;
    std::uint64_t m_copiedTimer = 0;
    std::vector<std::pair<QUuid, std::string>> m_tabs;
    std::string m_shownText;

    TextLabel* m_deleted;
    QWidget* m_body;
    // Header.
    TextLabel* m_title;
    PlainButton* m_rename;
    QWidget* m_titleStretch;
    QLineEdit* m_titleField;
    QPushButton* m_titleSave;
    QPushButton* m_confirmDelete;
    PlainButton* m_keepNote;
    PlainButton* m_trash;
    TextLabel* m_meta;
    // Note tools.
    QWidget* m_tools;
    QPushButton* m_addMore;
    QWidget* m_addMoreKey;
    KeyCap* m_keyCap;
    QPushButton* m_stopAdd;
    TextLabel* m_listening;
    QWidget* m_tabStrip;
    QHBoxLayout* m_tabRow;
    std::vector<QAbstractButton*> m_tabButtons;
    QWidget* m_working;
    TextLabel* m_workingCaption;
    QWidget* m_outdated;
    QPushButton* m_update;
    // Content.
    QWidget* m_editor;
    QPlainTextEdit* m_draft;
    QPushButton* m_editCancel;
    QPushButton* m_editSave;
    QWidget* m_reader;
    Card* m_textCard;
    NoteTextView* m_text;
    PillButton* m_copy;
    PillButton* m_edit;
    PillButton* m_deleteOutput;
    RefineBox* m_refineBox;
    TextLabel* m_outputCaption;
    // Footer.
    CreateOutputBar* m_bar;
    QWidget* m_caughtRow;
    QPushButton* m_makeNote;
    PillButton* m_pin;
    QWidget* m_error;
    TextLabel* m_errorText;
};

} // namespace tamblor
