/*
 * Connects the panel's note and history requests to the inbox, the dictation controller and the
 * Notes window. The inbox and the controller are fetched at each call and may be null before the
 * program has started; the request is then dropped, in some cases with a log line. Which note is
 * open is shared through the panel model's state, which has one field for the panel and one for
 * the window. Generating outputs and clearing the history run as detached coroutines, so these
 * calls can return before the work is done.
 */
#include "app/NoteActions.h"

#include "app/HistoryActions.h"
#include "app/WidgetPlaces.h"
#include "dictation/DictationController.h"
#include "notes/Inbox.h"
#include "notes/views/NotesWindow.h"
#include "panel/PanelModel.h"
#include "platform/UserDefaults.h"
#include "settings/DictationHistory.h"
#include "settings/Log.h"
#include "support/MainThread.h"

#include <QGuiApplication>
#include <QScreen>

namespace tamblor {

namespace {

// The frame counts as a whole or not at all: a missing or non-integer number, or a size of zero or
// less, gives none, and the window is then centred. Negative x and y pass, as a screen left of or
// above the primary one has such coordinates.
std::optional<QRect> savedFrame(const UserDefaults& defaults)
{
    const auto value = defaults.value(NoteActions::windowFrameKey);
    if (!value || !value->is_object())
        return std::nullopt;
    const auto number = [&](const char* key) -> std::optional<int> {
        const auto found = value->find(key);
        if (found == value->end() || !found->is_number_integer())
            return std::nullopt;
        return found->get<int>();
    };
    const auto x = number("x"), y = number("y"), width = number("width"), height = number("height");
    if (!x || !y || !width || !height || *width <= 0 || *height <= 0)
        return std::nullopt;
    return QRect(*x, *y, *width, *height);
}

// Takes the actions by value so that they live in the coroutine's frame across the co_await; the
// temporary the caller makes would otherwise be gone while the job still runs.
Task<void> clearHistoryJob(HistoryActions actions, CancellationToken token)
{
    co_await actions.clearHistory(std::move(token));
}

} // namespace

NoteActions::NoteActions(Services services)
    : m_services(std::move(services))
{
}

void NoteActions::close()
{
    if (closePopover)
        closePopover();
}

void NoteActions::refresh()
{
    if (refreshPanel)
        refreshPanel();
}

// The note the panel's Notes tab shows, else the one the Notes window shows while it has the
// keyboard; only notes, never caught dictations.
std::optional<QUuid> NoteActions::openNoteForNoteKey() const
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    Inbox* inbox = m_services.inbox();
    if (!inbox)
        return std::nullopt;
    const auto isNote = [&](const std::optional<QUuid>& id) {
        if (!id)
            return false;
        const auto entry = inbox->entry(*id);
        return entry && entry->kind == InboxEntry::Kind::note;
    };
    const PanelModel::State& state = m_services.panelModel.state();
    // The panel comes before the window. A note hidden behind another tab, the model picker or a
    // closed pop-up doesn't count as open here, even if openNoteID still names it.
    if (m_services.panelShown() && state.tab == PanelModel::Tab::notes && !state.showingModelPicker
        && isNote(state.openNoteID))
        return state.openNoteID;
    const std::unique_ptr<NotesWindow>& window = m_services.window;
    if (window && window->isVisibleAndActive() && isNote(state.windowNoteID))
        return state.windowNoteID;
    return std::nullopt;
}

void NoteActions::openWindow(std::optional<QUuid> noteID)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    close();
    Inbox* inbox = m_services.inbox();
    if (!inbox) {
        Log::error("Notes window: the notes aren't loaded yet");
        return;
    }
    // Without an ID, the note already open stays chosen.
    if (noteID)
        m_services.panelModel.set(&PanelModel::State::openNoteID, *noteID);
    std::unique_ptr<NotesWindow>& window = m_services.window;
    if (!window) {
        const std::optional<QRect> frame = savedFrame(m_services.defaults);
        // Captured by reference below, this names the defaults object itself, not a local that
        // ends with the call. That object must outlive the window, which saves its frame through
        // it.
        UserDefaults& defaults = m_services.defaults;
        window = std::make_unique<NotesWindow>(m_services.panelModel, *inbox, m_services.scheduler,
            NotesWindow::Setup{QStringLiteral("Tamblor Notes"), QSize(980, 640), frame,
                [&defaults](const QRect& rect) {
                    defaults.setValue(windowFrameKey,
                        {{"x", rect.x()}, {"y", rect.y()}, {"width", rect.width()}, {"height", rect.height()}});
                },
                {}});
        WidgetPlaces::follow(*window);
        if (!frame) {
            if (const QScreen* screen = QGuiApplication::primaryScreen()) {
                // On an available area of 1920 by 1040 at (0, 0), a frame of 980 by 640 goes to
                // (470, 200).
                QRect placed = window->frameGeometry();
                placed.moveCenter(screen->availableGeometry().center());
                window->move(placed.topLeft());
            }
        }
    }
    refresh();
    window->open();
}

void NoteActions::startNote(std::optional<QUuid> appendingTo)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (DictationController* controller = m_services.controller())
        controller->startNoteSession(appendingTo);
}

void NoteActions::stopNote()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    DictationController* controller = m_services.controller();
    // Only a running note recording is finished: an ordinary dictation in progress goes on.
    if (controller && controller->kind() == DictationController::RecordingKind::note
        && controller->state().isRecording())
        controller->finishRecording();
}

// The inbox shows the progress and the failures of these jobs itself.
void NoteActions::generate(const QUuid& noteID, NoteAction action)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (Inbox* inbox = m_services.inbox())
        inbox->generate(noteID, action, false).detach();
}

void NoteActions::refine(const QUuid& noteID, const QUuid& outputID, std::string instruction)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (Inbox* inbox = m_services.inbox())
        inbox->refine(noteID, outputID, std::move(instruction)).detach();
}

void NoteActions::updateOutputs(const QUuid& noteID)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (Inbox* inbox = m_services.inbox())
        inbox->updateOutputs(noteID).detach();
}

void NoteActions::historyToNote(const QUuid& savedDictationID)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    Inbox* inbox = m_services.inbox();
    if (!inbox) {
        Log::error("History to note: the notes aren't loaded yet");
        return;
    }
    HistoryActions actions(DictationHistory::shared(), *inbox, m_services.alerts, m_services.languageRecognizer);
    const auto noteID = actions.historyToNote(savedDictationID);
    if (!noteID)
        return;
    // Reached only when a note was made; otherwise the history page stays as it is.
    m_services.panelModel.modify([&](PanelModel::State& s) {
        s.showingHistory = false;
        s.tab = PanelModel::Tab::notes;
        s.openNoteID = *noteID;
    });
}

void NoteActions::clearHistory()
{
    // Passes a copy, so the member stays usable for later calls.
    clearHistory(quitToken);
}

void NoteActions::clearHistory(CancellationToken token)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    Inbox* inbox = m_services.inbox();
    if (!inbox) {
        Log::error("Clear history: the notes aren't loaded yet");
        return;
    }
    close();
    clearHistoryJob(
        HistoryActions(DictationHistory::shared(), *inbox, m_services.alerts, m_services.languageRecognizer),
        std::move(token))
        .detach();
}

void NoteActions::deleteHistoryEntry(const QUuid& savedDictationID)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    Inbox* inbox = m_services.inbox();
    if (!inbox)
        return;
    HistoryActions(DictationHistory::shared(), *inbox, m_services.alerts, m_services.languageRecognizer)
        .deleteEntry(savedDictationID);
}

} // namespace tamblor
