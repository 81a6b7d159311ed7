#pragma once

#include "support/Cancellation.h"
#include "support/Task.h"

#include <QUuid>

#include <optional>
#include <string>
#include <string_view>

namespace tamblor {

class Alerts;
class DictationHistory;
class Inbox;
class LanguageRecognizer;

// What the history page asks of the application: a saved dictation made into a note, one entry
// deleted, all of them cleared after a confirmation. Main thread only.
class HistoryActions final {
public:
    HistoryActions(DictationHistory& history, Inbox& inbox, Alerts& alerts, const LanguageRecognizer* recognizer);

    // The new note's id; none when no saved dictation has that id. The history entry stays.
    std::optional<QUuid> historyToNote(const QUuid& savedDictationID);
    void deleteEntry(const QUuid& savedDictationID);
    Task<void> clearHistory(CancellationToken token);

    // "de" when the recogniser names German as the text's language; "en" for anything else.
    static std::string noteLanguage(const LanguageRecognizer* recognizer, std::string_view text);

private:
    DictationHistory& m_history;
    Inbox& m_inbox;
    Alerts& m_alerts;
    const LanguageRecognizer* m_recognizer;
};

} // namespace tamblor
