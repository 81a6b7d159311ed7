#pragma once

#include "notes/InboxEntry.h"
#include "notes/NoteAI.h"
#include "notes/NoteAction.h"
#include "platform/Calendar.h"
#include "settings/Config.h"
#include "settings/JsonFileStore.h"
#include "support/Cancellation.h"
#include "support/Task.h"

#include <QUuid>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamblor {

class Scheduler;

// The notes inbox: spoken notes and caught dictations (dictations that found no text field), newest
// first, saved to inbox.json after every change and, when the setting is on, mirrored into a
// Markdown file in the documents folder. It also runs the notes-model jobs that write a note's
// outputs and title. Main thread only; every "now" comes from the scheduler's wall clock.
class Inbox final {
public:
    using WallTime = std::chrono::system_clock::time_point;
    using Captions = std::map<QUuid, std::string>;

    struct Setup {
        // inbox.json. Empty: a store in memory only (the preview), which never reads or writes a file.
        std::filesystem::path file;
        // The zone of the note file's day headings and times.
        Calendar calendar{"UTC", Calendar::Weekday::Monday};
        // The ICU locale of its day and month names; empty: the LC_TIME locale of the environment.
        std::string locale;
    };

    // Loads the file at once.
    Inbox(Scheduler& scheduler, Setup setup);
    // Cancels the running notes-model requests; their jobs end without touching the store.
    ~Inbox();
    Inbox(const Inbox&) = delete;
    Inbox& operator=(const Inbox&) = delete;

    // The process-wide store: made and installed by the app shell (tests make their own).
    static void install(Inbox* inbox);
    static Inbox& shared();
    // inbox.json in the settings folder.
    static std::filesystem::path defaultFile();

    const std::filesystem::path& file() const { return m_setup.file; }
    // The user's calendar (day boundaries, the zone of times shown).
    const Calendar& calendar() const { return m_setup.calendar; }
    // The ICU locale of dates: the configured one, else the LC_TIME locale of the environment.
    std::string dateLocale() const;
    const std::vector<InboxEntry>& entries() const { return m_entries; }
    // Entry id -> caption of the notes-model job running for it.
    const Captions& working() const { return m_working; }
    // Entry id -> the last failure of a notes-model job for it.
    const Captions& errors() const { return m_errors; }
    // Replaces the entries in memory without saving (the preview fills its store this way).
    void setEntries(std::vector<InboxEntry> entries);

    // Any number of listeners told before every change of entries(), working() or errors() (a view
    // posts its refresh, so it reads the changed store). The id removes the listener again.
    using ListenerID = std::uint64_t;
    ListenerID addChangeListener(std::function<void()> listener);
    void removeChangeListener(ListenerID id);
    // False once the store is gone: a listener that may outlive it checks before removing itself.
    std::weak_ptr<const bool> lifetime() const { return m_alive; }
    // Called at the end of every save.
    std::function<void()> onChange;
    // Given the cost in US dollars of each notes-model request whose result was kept.
    std::function<void(double)> recordSpend;

    const Config::InboxSettings& settings() const { return m_settings; }
    // Prunes with the current time, then saves when something was pruned or saveToFile changed.
    void setSettings(Config::InboxSettings settings);
    Config::NotesSettings notesSettings;
    std::optional<NoteAI> ai;

    // Replaces the entries with inbox.json's. A missing file changes nothing; an unreadable one is
    // copied aside as inbox.unreadable.json (an older copy with other content first moves to a
    // time-stamped name) and is not overwritten until such a copy exists.
    void load();
    // Empties the entries, loads, calls onChange; saves nothing (after a restore replaced the file).
    void reloadFromDisk();
    // Writes inbox.json (0600), then the note file when saveToFile is on, then calls onChange.
    // Failures are logged.
    void save();
    // Whether the last save wrote inbox.json (false for the preview store).
    bool lastSaveWrote() const { return m_lastSaveWrote; }
    // Why the last save didn't write inbox.json ("Couldn't write …: No space left on device");
    // none after one that did.
    std::optional<std::string> saveFailure() const;
    // Whether inbox.json lacks changes because a save failed (a full disk, say). They are written
    // with the next change, by themselves after a pause on the scheduler's clock (5 s, doubling
    // up to 5 min) and by saveIfUnsaved(), which the app shell calls at quit.
    bool hasUnsavedChanges() const { return m_unsaved; }
    void saveIfUnsaved();
    // Calls `written` once inbox.json holds every change made so far: at once when nothing is
    // unsaved, else after the save that writes them (never, when none does before the store goes).
    void whenWritten(std::function<void()> written);
    // Removes unpinned caught entries older than keepDays; true when any were removed.
    bool prune(WallTime now);
    // Keeps notes, pinned entries and entries dated at or after now - keepDays days; keepDays of 0 or
    // less, or too large for the clock, keeps everything.
    static std::vector<InboxEntry> pruned(std::vector<InboxEntry> entries, std::int64_t keepDays, WallTime now);

    // Entry operations: an unknown id changes nothing, saves nothing and logs nothing (except
    // deleteEntry, which always logs and saves).
    std::optional<InboxEntry> entry(const QUuid& id) const;
    // A new pinned note at the front; saves, then starts its first output (firstAction, else
    // notesSettings.defaultAction; a key that names no action asks for a title alone).
    QUuid addNote(std::string_view text,
        std::string_view app,
        std::string_view language,
        const std::optional<std::string>& firstAction = std::nullopt);
    void addCaught(std::string_view text, std::string_view app);
    // Adds trimmed text after a blank line; outputs made before become outdated.
    void append(const QUuid& id, std::string_view text);
    void deleteEntry(const QUuid& id);
    void togglePin(const QUuid& id);
    // A blank title removes the title.
    void rename(const QUuid& id, std::string_view title);
    // With an output id the entry no longer has, nothing changes.
    void updateText(const QUuid& id, const std::optional<QUuid>& outputID, std::string_view text);
    void deleteOutput(const QUuid& id, const QUuid& outputID);

    // Notes-model jobs (one of generate, refine and updateOutputs per entry at a time; a second one
    // is ignored). Failures go into errors() and the log.
    // Turns a caught dictation into a note and starts its first output.
    void makeNote(const QUuid& id);
    Task<void> generate(QUuid id, NoteAction action, bool wantTitle);
    Task<void> refine(QUuid id, QUuid outputID, std::string instruction);
    Task<void> updateOutputs(QUuid id);
    Task<void> makeTitle(QUuid id);

    // Whether the notes model can run: a client with an OpenRouter key.
    bool hasKey() const;

    // The Markdown note file, "Tamblor Inbox.md" in the documents folder.
    static std::filesystem::path noteFile();
    // The note file's whole text: day headings in the calendar's zone and the locale's names.
    static std::string
    markdown(const std::vector<InboxEntry>& entries, const Calendar& calendar, std::string_view locale);

private:
    struct Reply;
    // Awaits one notes-model request; its failure becomes a description.
    static Task<Reply> ask(Task<NoteAI::Result> request);
    // After a job's request: the entry to apply the result to, or none when the request failed (its
    // message and log line are recorded), was cancelled or the entry is gone; the job has ended then.
    InboxEntry*
    afterRequest(const QUuid& id, const Reply& reply, const std::string& errorPrefix, const std::string& logPrefix);
    InboxEntry* find(const QUuid& id);
    void publish(std::vector<InboxEntry> entries);
    void changing();
    void writeNoteFile();
    void scheduleSaveRetry();
    void startFirstOutput(const QUuid& id, const std::string& key);
    void startJob(const QUuid& id, std::string caption);
    void endJob(const QUuid& id);
    void setError(const QUuid& id, std::string message);
    void spend(const std::optional<double>& cost);

    Scheduler& m_scheduler;
    Setup m_setup;
    std::vector<InboxEntry> m_entries;
    Captions m_working;
    Captions m_errors;
    Config::InboxSettings m_settings;
    // inbox.json; none for the preview store.
    std::optional<JsonFileStore> m_store;
    bool m_lastSaveWrote = false;
    bool m_unsaved = false;
    std::optional<std::uint64_t> m_retryTimer;
    std::chrono::seconds m_retryDelay;
    std::vector<std::function<void()>> m_whenWritten;
    CancellationSource m_cancel;
    std::map<ListenerID, std::function<void()>> m_listeners;
    ListenerID m_nextListener = 1;
    // Cleared when the store goes away; jobs check it before they touch the store again.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tamblor
