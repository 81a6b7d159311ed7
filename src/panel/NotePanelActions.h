#pragma once

#include "notes/NoteAction.h"

#include <QUuid>

#include <optional>
#include <string>

namespace tamblor {

// Notes: the Notes window, hands-free note recordings and the outputs made from a note.
// What the panel's views ask of it, through PanelActions. Main thread only; every operation returns at
// once (long work runs as a job).
class NotePanelActions {
public:
    virtual ~NotePanelActions() = default;

    virtual void openWindow(std::optional<QUuid> noteID) = 0;
    // Starts a hands-free note recording: a new note, or more text for an existing one.
    virtual void startNote(std::optional<QUuid> appendingTo) = 0;
    virtual void stopNote() = 0;
    virtual void generate(const QUuid& noteID, NoteAction action) = 0;
    virtual void refine(const QUuid& noteID, const QUuid& outputID, std::string instruction) = 0;
    virtual void updateOutputs(const QUuid& noteID) = 0;

protected:
    NotePanelActions() = default;
    NotePanelActions(const NotePanelActions&) = default;
    NotePanelActions& operator=(const NotePanelActions&) = default;
};

} // namespace tamblor
