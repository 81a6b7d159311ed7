#pragma once

#include "panel/NotePanelActions.h"
#include "panel/HistoryPanelActions.h"
#include "notes/NoteAction.h"
#include "support/Cancellation.h"

#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tamblor {

class Alerts;
class DictationController;
class Inbox;
class LanguageRecognizer;
class NotesWindow;
class PanelModel;
class Scheduler;
class UserDefaults;

// Notes and history: the Notes window (made on first use, its frame kept from one run to the
// next), hands-free note recordings, the notes' generated outputs, the note a note-key press adds
// to, and the history page's operations. Main thread only.
class NoteActions final : public NotePanelActions, public HistoryPanelActions {
public:
    struct Services {
        Scheduler& scheduler;
        PanelModel& panelModel;
        UserDefaults& defaults;
        Alerts& alerts;
        // Names a saved dictation's language when it becomes a note; none means English.
        const LanguageRecognizer* languageRecognizer;
        // The inbox and the dictation controller, once the program has started.
        std::function<Inbox*()> inbox;
        std::function<DictationController*()> controller;
        // Whether the panel's pop-up is shown.
        std::function<bool()> panelShown;
        // Where the Notes window lives: the application object keeps it, so that it goes before
        // the model and the inbox it shows.
        std::unique_ptr<NotesWindow>& window;
    };

    explicit NoteActions(Services services);

    // Set by the application object.
    std::function<void()> closePopover;
    std::function<void()> refreshPanel;
    // Fires when the program quits: the jobs the panel starts take it (set by the application object).
    CancellationToken quitToken;

    // The note a note-key press adds to: the one open in the panel or the Notes window; none
    // starts a new note.
    std::optional<QUuid> openNoteForNoteKey() const;
    void openWindow(std::optional<QUuid> noteID) override;
    // Starts a hands-free note recording: a new note, or more text for an existing one.
    void startNote(std::optional<QUuid> appendingTo) override;
    void stopNote() override;
    void generate(const QUuid& noteID, NoteAction action) override;
    void refine(const QUuid& noteID, const QUuid& outputID, std::string instruction) override;
    void updateOutputs(const QUuid& noteID) override;

    // A saved dictation becomes a note, shown in the Notes tab.
    void historyToNote(const QUuid& savedDictationID) override;
    void clearHistory(CancellationToken token);
    void clearHistory() override;
    void deleteHistoryEntry(const QUuid& savedDictationID) override;

    // Where the Notes window's frame is kept in the user defaults.
    static constexpr std::string_view windowFrameKey = "CorvelaNotesWindow";

private:
    void close();
    void refresh();

    Services m_services;
};

} // namespace tamblor
