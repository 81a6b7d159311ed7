/*
 * Opens the Notes window and tells the note key which note is in front. The window is built on the
 * first request, from the saved frame if that is usable and otherwise centred on the primary
 * screen, and later requests reuse it. Window and pop-up share one panel model, so choosing a note
 * means writing its id there before the window opens.
 */
#include "app/AppDelegate.h"

#include "app/PopoverHost.h"
#include "app/WidgetPlaces.h"
#include "notes/Inbox.h"
#include "notes/views/NotesWindow.h"
#include "panel/PanelModel.h"
#include "platform/UserDefaults.h"
#include "settings/Log.h"

#include <QGuiApplication>
#include <QScreen>

// The Notes window: one per process, made when the panel first asks for it, its frame kept in the
// user defaults from one run to the next.

namespace tamblor {

namespace {

// Accepts the frame only as a whole: one missing or non-integer number, or a width or height of 0
// or less, gives nullopt and the caller centres the window. Negative x and y pass, as on a screen
// left of the primary one: x -1200, y 40, width 980, height 640 is valid.
std::optional<QRect> savedFrame(const UserDefaults& defaults)
{
    const auto value = defaults.value(AppDelegate::notesWindowFrameKey);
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

} // namespace

// The note the panel's Notes tab shows, else the one the Notes window shows while it has the
// keyboard; only notes, never caught dictations.
std::optional<QUuid> AppDelegate::openNoteForNoteKey() const
{
    if (!m_inbox)
        return std::nullopt;
    // An id can outlast its entry, so it is looked up again each time; a deleted entry counts as
    // no note.
    const auto isNote = [&](const std::optional<QUuid>& id) {
        if (!id)
            return false;
        const auto entry = m_inbox->entry(*id);
        return entry && entry->kind == InboxEntry::Kind::note;
    };
    const PanelModel::State& state = m_panelModel->state();
    // The model picker hides the note, so with it open the pop-up's note doesn't count and the
    // window is tried next.
    if (m_popoverHost && m_popoverHost->isShown() && state.tab == PanelModel::Tab::notes && !state.showingModelPicker
        && isNote(state.openNoteID))
        return state.openNoteID;
    if (m_notesWindow && m_notesWindow->isVisibleAndActive() && isNote(state.windowNoteID))
        return state.windowNoteID;
    return std::nullopt;
}

void AppDelegate::panelOpenNotesWindow(std::optional<QUuid> noteID)
{
    if (m_popoverHost)
        m_popoverHost->close();
    if (!m_inbox) {
        Log::error("Notes window: the notes aren't loaded yet");
        return;
    }
    // Without an id the model keeps the note it already had.
    if (noteID)
        m_panelModel->set(&PanelModel::State::openNoteID, *noteID);
    if (!m_notesWindow) {
        const std::optional<QRect> frame = savedFrame(m_services.defaults);
        // The frame callback captures the defaults, not the delegate, so the defaults must outlive
        // the window.
        UserDefaults& defaults = m_services.defaults;
        m_notesWindow = std::make_unique<NotesWindow>(*m_panelModel, *m_inbox, m_services.scheduler,
            NotesWindow::Setup{QStringLiteral("Tamblor Notes"), QSize(980, 640), frame,
                [&defaults](const QRect& rect) {
                    defaults.setValue(notesWindowFrameKey,
                        {{"x", rect.x()}, {"y", rect.y()}, {"width", rect.width()}, {"height", rect.height()}});
                },
                {}});
        WidgetPlaces::follow(*m_notesWindow);
        if (!frame) {
            if (const QScreen* screen = QGuiApplication::primaryScreen()) {
                // move() takes the top left corner of the outer frame, so the centring is done on
                // frameGeometry().
                QRect placed = m_notesWindow->frameGeometry();
                placed.moveCenter(screen->availableGeometry().center());
                m_notesWindow->move(placed.topLeft());
            }
        }
    }
    refreshPanel();
    m_notesWindow->open();
}

} // namespace tamblor
