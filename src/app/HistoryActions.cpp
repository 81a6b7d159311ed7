/*
 * Carries out what the history page asks by calling the history, the inbox and the alerts, which
 * it holds by reference and doesn't own. Making a note looks the entry up by id, picks one of two
 * languages for its text and hands both to the inbox; the history isn't touched. Clearing is a
 * coroutine that waits for the answer to an alert before it changes anything.
 */
#include "app/HistoryActions.h"

#include "app/Alerts.h"
#include "notes/Inbox.h"
#include "platform/LanguageRecognizer.h"
#include "settings/DictationHistory.h"
#include "support/MainThread.h"

#include <fmt/format.h>

#include <algorithm>

namespace tamblor {

HistoryActions::HistoryActions(DictationHistory& history,
    Inbox& inbox,
    Alerts& alerts,
    const LanguageRecognizer* recognizer)
    : m_history(history)
    , m_inbox(inbox)
    , m_alerts(alerts)
    , m_recognizer(recognizer)
{
}

std::string HistoryActions::noteLanguage(const LanguageRecognizer* recognizer, std::string_view text)
{
    if (!recognizer)
        return "en";
    return recognizer->dominantLanguage(text) == std::optional<std::string>("de") ? "de" : "en";
}

std::optional<QUuid> HistoryActions::historyToNote(const QUuid& savedDictationID)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const auto& entries = m_history.entries();
    const auto found = std::find_if(
        entries.begin(), entries.end(), [&](const SavedDictation& entry) { return entry.id == savedDictationID; });
    if (found == entries.end())
        return std::nullopt;
    // A copy, since a reference into the history's list would dangle if adding the note led to a
    // change of that list.
    const SavedDictation entry = *found;
    return m_inbox.addNote(entry.text, entry.app.empty() ? std::string("History") : entry.app,
        noteLanguage(m_recognizer, entry.text), std::nullopt);
}

void HistoryActions::deleteEntry(const QUuid& savedDictationID)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_history.deleteEntry(savedDictationID);
}

Task<void> HistoryActions::clearHistory(CancellationToken token)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    Alert alert;
    alert.message = "Clear your dictation history?";
    alert.informativeText = fmt::format(
        "All {} saved dictations are deleted from this computer. This can't be undone.", m_history.entries().size());
    alert.buttons = {std::string("Clear History"), std::string("Cancel")};
    // Answers are indexes into the buttons, so closing the alert counts as Cancel and only button
    // 0 clears the history.
    alert.closeAnswer = 1;
    const std::size_t answer = co_await m_alerts.show(std::move(alert), std::move(token));
    if (answer == 0)
        m_history.clear();
}

} // namespace tamblor
