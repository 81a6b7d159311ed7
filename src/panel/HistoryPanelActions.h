#pragma once

#include <QUuid>

namespace tamblor {

// The saved dictations of the history page.
// What the panel's views ask of it, through PanelActions. Main thread only; every operation returns at
// once (long work runs as a job).
class HistoryPanelActions {
public:
    virtual ~HistoryPanelActions() = default;

    // A saved dictation's id: it becomes a note, shown in the Notes tab.
    virtual void historyToNote(const QUuid& savedDictationID) = 0;
    // Asks first.
    virtual void clearHistory() = 0;
    // A saved dictation's id: removed from the history at once, without asking.
    virtual void deleteHistoryEntry(const QUuid& savedDictationID) = 0;

protected:
    HistoryPanelActions() = default;
    HistoryPanelActions(const HistoryPanelActions&) = default;
    HistoryPanelActions& operator=(const HistoryPanelActions&) = default;
};

} // namespace tamblor
