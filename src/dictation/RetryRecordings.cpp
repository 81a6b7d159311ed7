/*
 * Keeps the recordings of unfinished jobs in a list ordered oldest first, where a stage on each
 * entry says what it waits for. Entries come in through jobStarted, waitForRetry or restored;
 * jobEnded and inboxSaved then move the stage on or remove the entry, after which finished picks
 * what Retry offers next. The keeper hears of an addition, a change of facts and a removal, but
 * not of restored entries, which it has on disk already. What Retry offers is held as separate
 * copies of the samples, so letting go of an entry doesn't withdraw the offer.
 */
#include "dictation/RetryRecordings.h"

#include "settings/Log.h"
#include "support/MainThread.h"

#include <fmt/format.h>

#include <algorithm>

namespace tamblor {

void RetryRecordings::setLast(Samples samples, const QUuid& id)
{
    m_last = std::move(samples);
    m_lastID = id;
}

void RetryRecordings::jobStarted(const QUuid& id, const Samples& samples, const RecordingFacts& facts)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // A retry: the recording is kept already, with what is known of it.
    if (Entry* entry = find(id)) {
        entry->stage = Stage::running;
        // A save seen during an earlier run of this job says nothing about the text the retry
        // leaves. If the flag stayed set, jobEnded would drop the recording before the new text is
        // written.
        entry->inboxSaved = false;
        return;
    }
    add(Entry{id, std::make_shared<const Samples>(samples), facts, Stage::running, false});
}

void RetryRecordings::jobEnded(const QUuid& id, End end)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    Entry* entry = find(id);
    if (!entry)
        return;
    if (end == End::failed) {
        // A failed note replaces the one on offer at once; a failed dictation only waits here, and
        // m_last is left as it is.
        entry->stage = Stage::waitsForRetry;
        if (entry->facts.kind == RecordingFacts::Kind::note)
            offerNote(*entry);
    } else if (end == End::waitsForInbox && !entry->inboxSaved) {
        // inboxSaved removes the entry later. If the save was reported while the job still ran,
        // the flag sends this end to the branch below instead.
        entry->stage = Stage::waitsForInbox;
    } else {
        // Removed first, so that finished can't choose the same recording as the next to offer.
        remove(id);
        finished(id);
    }
}

void RetryRecordings::waitForRetry(const QUuid& id, const Samples& samples)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (Entry* entry = find(id)) {
        // Only the stage changes: the samples and facts already kept stay.
        entry->stage = Stage::waitsForRetry;
        return;
    }
    add(Entry{id, std::make_shared<const Samples>(samples), {}, Stage::waitsForRetry, false});
}

void RetryRecordings::inboxSaved(const QUuid& id)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    Entry* entry = find(id);
    if (!entry)
        return;
    // The job still needs its entry, so the save is only noted until jobEnded. An entry that waits
    // for a retry is left alone, as the retry still needs it.
    if (entry->stage == Stage::running) {
        entry->inboxSaved = true;
    } else if (entry->stage == Stage::waitsForInbox) {
        remove(id);
        finished(id);
    }
}

void RetryRecordings::typedInPart(const QUuid& id, RecordingFacts::Typed typed)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    Entry* entry = find(id);
    if (!entry)
        return;
    entry->facts.typed = std::move(typed);
    if (m_keeper)
        m_keeper->update(id, entry->facts);
}

std::optional<RecordingFacts::Typed> RetryRecordings::typedPart(const QUuid& id) const
{
    const Entry* entry = find(id);
    return entry ? entry->facts.typed : std::nullopt;
}

void RetryRecordings::restored(std::vector<Restored> recordings)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (recordings.empty())
        return;
    std::vector<Entry> earlier;
    for (Restored& each : recordings) {
        earlier.push_back(Entry{each.id, std::make_shared<const Samples>(std::move(each.samples)),
            std::move(each.facts), Stage::waitsForRetry, false});
    }
    m_entries.insert(
        m_entries.begin(), std::make_move_iterator(earlier.begin()), std::make_move_iterator(earlier.end()));
    // makeRoom drops one entry per call: four restored before three of this run make seven, and
    // two calls bring them to five.
    while (m_entries.size() > limit) {
        makeRoom();
    }
    // Chosen among those still kept: Retry never offers one that was let go. A last recording
    // whose dictation has finished gives way, as it would had they been kept when it finished.
    if (!m_last || !find(m_lastID)) {
        if (const Entry* oldest = oldestWaiting(RecordingFacts::Kind::dictation))
            setLast(*oldest->samples, oldest->id);
    }
    if (!m_failedNote) {
        if (const Entry* oldest = oldestWaiting(RecordingFacts::Kind::note))
            offerNote(*oldest);
    }
}

std::optional<RetryRecordings::FailedNote> RetryRecordings::takeFailedNote()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // The exchange leaves the member empty; a plain move would leave it engaged, with a moved-from
    // note still on offer.
    return std::exchange(m_failedNote, std::nullopt);
}

std::vector<QUuid> RetryRecordings::kept() const
{
    std::vector<QUuid> ids;
    for (const Entry& entry : m_entries)
        ids.push_back(entry.id);
    return ids;
}

RetryRecordings::Entry* RetryRecordings::find(const QUuid& id)
{
    const auto found
        = std::find_if(m_entries.begin(), m_entries.end(), [&id](const Entry& entry) { return entry.id == id; });
    return found == m_entries.end() ? nullptr : &*found;
}

const RetryRecordings::Entry* RetryRecordings::find(const QUuid& id) const
{
    return const_cast<RetryRecordings*>(this)->find(id);
}

RetryRecordings::Entry* RetryRecordings::oldestWaiting(RecordingFacts::Kind kind)
{
    const auto found = std::find_if(m_entries.begin(), m_entries.end(),
        [kind](const Entry& entry) { return entry.stage == Stage::waitsForRetry && entry.facts.kind == kind; });
    return found == m_entries.end() ? nullptr : &*found;
}

void RetryRecordings::add(Entry entry)
{
    // Before the new entry goes in: with five running jobs in the list, a new one that waits for a
    // retry would otherwise be the first choice to go.
    makeRoom();
    const QUuid id = entry.id;
    const std::shared_ptr<const Samples> samples = entry.samples;
    const RecordingFacts facts = entry.facts;
    m_entries.push_back(std::move(entry));
    if (m_keeper)
        m_keeper->keep(id, samples, facts);
}

void RetryRecordings::makeRoom()
{
    if (m_entries.size() < limit)
        return;
    // If every entry is running, the first goes. Its job isn't stopped: when it ends, jobEnded
    // finds no entry and returns.
    auto oldest = std::find_if(
        m_entries.begin(), m_entries.end(), [](const Entry& entry) { return entry.stage != Stage::running; });
    if (oldest == m_entries.end())
        oldest = m_entries.begin();
    Log::info(fmt::format("Let go of the kept recording of an earlier dictation ({:.1f}s): at most {} unfinished "
                          "dictations are kept",
        static_cast<double>(oldest->samples->size()) / AudioRecorder::sampleRate, limit));
    remove(oldest->id);
}

void RetryRecordings::remove(const QUuid& id)
{
    const QUuid gone = id; // `id` may live in the entry that goes
    std::erase_if(m_entries, [&gone](const Entry& entry) { return entry.id == gone; });
    if (m_keeper)
        m_keeper->release(gone);
}

void RetryRecordings::finished(const QUuid& id)
{
    // When no other dictation waits, the finished one stays the last recording and can be
    // transcribed again.
    if (id == m_lastID) {
        if (const Entry* next = oldestWaiting(RecordingFacts::Kind::dictation))
            setLast(*next->samples, next->id);
    }
    if (!m_failedNote) {
        if (const Entry* next = oldestWaiting(RecordingFacts::Kind::note))
            offerNote(*next);
    }
}

void RetryRecordings::offerNote(const Entry& entry)
{
    m_failedNote = FailedNote{entry.id, *entry.samples, entry.facts.appendTo};
}

} // namespace tamblor
