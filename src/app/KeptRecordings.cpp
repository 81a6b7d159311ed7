/*
 * Turns main-thread calls into jobs on one serial queue, which alone touches the files and the map
 * from ids to files that the jobs share. keep() adds an entry to the map, and update() and
 * release() find the file again through it by id. The jobs capture the map, the folder and a weak
 * controller by value, not the object itself. restore() goes the other way: its job reads the
 * folder, then posts what it found back to the controller. attach() has to come before it, because
 * the controller is copied when restore() is called.
 */
#include "app/KeptRecordings.h"

#include "app/KeptRecordingFiles.h"
#include "dictation/DictationController.h"
#include "settings/Log.h"
#include "support/Files.h"
#include "support/MainThread.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace tamblor {

// The jobs hold it by shared pointer and run one at a time, so it needs no lock.
struct KeptRecordings::Disk {
    struct File {
        std::string name;
        // Worked out while the samples are at hand, so the log at quit can give the length without
        // them.
        double seconds = 0;
        RecordingFacts facts;
        // Why its write failed: nothing of it is on disk.
        std::optional<std::string> failure;
    };
    // An entry is added once a write was tried or an earlier run's file was read, and stays until
    // release(). Failed writes have one too, for quitting() to report.
    std::map<QUuid, File> files;
};

namespace {

// At 16 kHz, 40,000 samples give 2.5; the cast keeps the fraction.
double secondsOf(const AudioRecorder::Samples& samples)
{
    return static_cast<double>(samples.size()) / AudioRecorder::sampleRate;
}

// Lengths of 2.5 and 10.04 give "2.5s, 10.0s"; no lengths give an empty text.
std::string secondsList(const std::vector<double>& seconds)
{
    std::string list;
    for (const double each : seconds)
        list += (list.empty() ? "" : ", ") + fmt::format("{:.1f}s", each);
    return list;
}

bool isNote(const RecordingFacts& facts)
{
    return facts.kind == RecordingFacts::Kind::note;
}

// Writes the description beside a recording, or removes it when there is nothing to say.
void writeFacts(const std::filesystem::path& folder, const std::string& recording, const RecordingFacts& facts)
{
    const std::filesystem::path path = folder / KeptRecordingFiles::factsName(recording);
    // A plain dictation encodes to nothing, and then an older description has to go, or the next
    // start would take the recording for what it said. That there was none (ENOENT) is fine, as
    // with a new recording.
    if (const std::optional<std::string> text = KeptRecordingFiles::encode(facts)) {
        Files::writeAtomically(path, *text, Files::Access::Private);
    } else if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        throw FileError("Couldn't remove " + path.filename().string() + ": " + std::strerror(errno));
    }
}

// What the next start says of the recordings an earlier run kept, dictations and notes apart.
void logRestored(const std::vector<double>& dictations, const std::vector<double>& notes)
{
    // An empty list logs nothing. Dictations of 2.5 and 4 seconds and no notes make one line, with
    // "2 dictations" and "(2.5s, 4.0s)".
    if (dictations.size() == 1) {
        Log::info(fmt::format("Restored the recording of a dictation not delivered before the last quit "
                              "({:.1f}s): Retry Last Recording offers it",
            dictations.front()));
    } else if (dictations.size() > 1) {
        Log::info(fmt::format("Restored the recordings of {} dictations not delivered before the last quit "
                              "({}): Retry Last Recording offers each, oldest first",
            dictations.size(), secondsList(dictations)));
    }
    if (notes.size() == 1) {
        Log::info(fmt::format("Restored the recording of a note not saved before the last quit ({:.1f}s): Retry "
                              "Note Recording offers it",
            notes.front()));
    } else if (notes.size() > 1) {
        Log::info(fmt::format("Restored the recordings of {} notes not saved before the last quit ({}): Retry Note "
                              "Recording offers each, oldest first",
            notes.size(), secondsList(notes)));
    }
}

// What a quit says of the recordings it leaves for the next start.
void logKept(const std::vector<double>& dictations, const std::vector<double>& notes)
{
    if (dictations.size() == 1) {
        Log::info(fmt::format(
            "Kept the recording of the undelivered dictation ({:.1f}s) for Retry Last Recording at the next start",
            dictations.front()));
    } else if (dictations.size() > 1) {
        Log::info(fmt::format("Kept the recordings of {} undelivered dictations ({}) for Retry Last Recording at the "
                              "next start",
            dictations.size(), secondsList(dictations)));
    }
    if (notes.size() == 1) {
        Log::info(
            fmt::format("Kept the recording of the unsaved note ({:.1f}s) for Retry Note Recording at the next start",
                notes.front()));
    } else if (notes.size() > 1) {
        Log::info(fmt::format("Kept the recordings of {} unsaved notes ({}) for Retry Note Recording at the next start",
            notes.size(), secondsList(notes)));
    }
}

} // namespace

// Touches no file yet: the folder is created by keep()'s job. The scheduler is held by reference
// and must outlive this object.
KeptRecordings::KeptRecordings(Scheduler& scheduler, std::filesystem::path folder)
    : m_scheduler(scheduler)
    , m_folder(std::move(folder))
    , m_disk(std::make_shared<Disk>())
    , m_queue(&scheduler, "tamblor.kept-recordings")
{
}

KeptRecordings::~KeptRecordings()
{
    // The controller holds a plain pointer to this object, which must be cleared before the object
    // goes. A controller that went first needs nothing.
    if (const auto controller = m_controller.lock())
        controller->retryRecordings().setKeeper(nullptr);
    m_queue.shutdown();
}

void KeptRecordings::attach(const std::shared_ptr<DictationController>& controller)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // Held weakly, so keeping its recordings doesn't keep the controller alive.
    m_controller = controller;
    controller->retryRecordings().setKeeper(this);
}

void KeptRecordings::restore(double longestRecordingSeconds)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_queue.execute(
        [disk = m_disk, folder = m_folder, longest = KeptRecordingFiles::longestBytes(longestRecordingSeconds),
            scheduler = &m_scheduler, owner = m_controller] {
            // What this run has kept already is no earlier run's.
            std::set<std::string> own;
            // A keep() queued before this job has its entry by now. Without skipping its name, the
            // same recording would be offered twice, under two ids.
            for (const auto& [id, file] : disk->files)
                own.insert(file.name);
            std::vector<RetryRecordings::Restored> recordings;
            for (KeptRecordingFiles::Restored& found :
                KeptRecordingFiles::restore(folder, longest, own, RetryRecordings::limit)) {
                // The files don't carry the ids of the run that wrote them. With a new id in the
                // map, release() and update() treat the file like one kept in this run.
                const QUuid id = QUuid::createUuid();
                // Copies the facts and measures the samples before the next line moves both away.
                disk->files[id] = Disk::File{found.name, secondsOf(found.samples), found.facts, std::nullopt};
                recordings.push_back({id, std::move(found.samples), std::move(found.facts)});
            }
            if (recordings.empty())
                return;
            // The controller is used on the main thread only. The lambda is mutable so that the
            // samples can be moved on instead of copied.
            scheduler->post([owner, recordings = std::move(recordings)]() mutable {
                const auto controller = owner.lock();
                // With the controller gone the samples are dropped, but their files stay for the
                // next start.
                if (!controller)
                    return;
                std::vector<double> dictations;
                std::vector<double> notes;
                for (const RetryRecordings::Restored& each : recordings)
                    (isNote(each.facts) ? notes : dictations).push_back(secondsOf(each.samples));
                // Logged before the recordings are moved into the controller, which also may log
                // or act on them.
                logRestored(dictations, notes);
                controller->retryRecordings().restored(std::move(recordings));
            });
        });
}

void KeptRecordings::keep(const QUuid& id,
    std::shared_ptr<const AudioRecorder::Samples> samples,
    const RecordingFacts& facts)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (m_quitting)
        return;
    // Named here and not in the job, so the name has the time of the call even when the queue is
    // behind. The counter, 1 for the first, tells apart two recordings of the same millisecond.
    Disk::File file{
        KeptRecordingFiles::name(m_scheduler.wallNow(), ++m_written), secondsOf(*samples), facts, std::nullopt};
    m_queue.execute(
        [disk = m_disk, folder = m_folder, id, file = std::move(file), samples = std::move(samples)]() mutable {
            try {
                Files::createDirectories(folder, Files::Access::Private);
                // What it is goes first: a recording never stands without it.
                writeFacts(folder, file.name, file.facts);
                Files::writeAtomically(folder / file.name, AudioRecorder::wavData(*samples), Files::Access::Private);
            } catch (const Error& failure) {
                file.failure = failure.description();
            } catch (const std::bad_alloc&) {
                // The WAV is built whole in memory beside the samples: ten minutes of 16-bit mono
                // at 16 kHz take about 19 MB more.
                file.failure = "not enough memory";
            }
            // It stays in memory for a retry; only a quit now would lose it.
            if (file.failure) {
                Log::error(std::string("Couldn't keep the recording for ")
                    + (isNote(file.facts) ? "Retry Note Recording: " : "Retry Last Recording: ") + *file.failure);
            }
            // Stored after a failure as well: release() and update() then see that there is no
            // recording on disk to change.
            disk->files[id] = std::move(file);
        });
}

void KeptRecordings::release(const QUuid& id)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (m_quitting)
        return;
    m_queue.execute([disk = m_disk, folder = m_folder, id] {
        // This job runs after the keep() called before it, so the entry is there even when the
        // release follows at once. An id that is unknown or already released does nothing.
        const auto found = disk->files.find(id);
        if (found == disk->files.end())
            return;
        const std::string& name = found->second.name;
        if (!found->second.failure) {
            // The recording goes before what it is: it never stands without it.
            const std::filesystem::path path = folder / name;
            // A recording already gone counts as removed, so its description still goes. If the
            // removal fails, the description stays with the recording and both are read at the
            // next start.
            if (::unlink(path.c_str()) != 0 && errno != ENOENT)
                Log::error("Couldn't remove the kept recording " + name + ": " + std::strerror(errno));
            else if (const std::string facts = KeptRecordingFiles::factsName(name);
                     ::unlink((folder / facts).c_str()) != 0 && errno != ENOENT)
                Log::error("Couldn't remove " + facts + ": " + std::strerror(errno));
        }
        // Forgotten even when a removal failed, so it isn't tried again in this run. It comes last
        // because `name` refers into the entry.
        disk->files.erase(found);
    });
}

void KeptRecordings::update(const QUuid& id, const RecordingFacts& facts)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_queue.execute([disk = m_disk, folder = m_folder, id, facts] {
        const auto found = disk->files.find(id);
        // After a failed write there is no recording for a description to stand beside.
        if (found == disk->files.end() || found->second.failure)
            return;
        Disk::File& file = found->second;
        // With 12 of 40 characters typed this reads "12 of 40 characters". It stays empty when the
        // facts say nothing of typing, and then neither outcome is logged.
        const std::string typed
            = facts.typed ? fmt::format("{} of {} characters", facts.typed->characters, facts.typed->total()) : "";
        try {
            writeFacts(folder, file.name, facts);
        } catch (const Error& failure) {
            if (facts.typed) {
                Log::error("Couldn't keep with the recording how much of its text was typed (" + typed
                    + "): " + failure.description());
            }
            return;
        }
        // Changed only after the write succeeded, so a failed update leaves the map with the
        // earlier facts. quitting() tells notes from dictations by them.
        file.facts = facts;
        if (facts.typed) {
            Log::info("Kept with the recording how much of its text was typed (" + typed
                + "): Retry Last Recording types the rest");
        }
    });
}

void KeptRecordings::quitting()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // A second call would log the same recordings again.
    if (m_quitting)
        return;
    m_quitting = true;
    m_queue.execute([disk = m_disk] {
        std::vector<const Disk::File*> files;
        for (const auto& [id, file] : disk->files)
            files.push_back(&file);
        // The map is ordered by random ids; sorting by name puts the oldest first. The pointers
        // stay valid because no other job changes the map meanwhile.
        std::sort(
            files.begin(), files.end(), [](const Disk::File* a, const Disk::File* b) { return a->name < b->name; });
        std::vector<double> dictations;
        std::vector<double> notes;
        for (const Disk::File* file : files) {
            // Each failed write gets an error line of its own and is left out of the recordings
            // said to be kept.
            if (file->failure) {
                Log::error(fmt::format("Couldn't keep the recording of the {} ({:.1f}s) for the next start: {}",
                    isNote(file->facts) ? "unsaved note" : "undelivered dictation", file->seconds, *file->failure));
            } else {
                (isNote(file->facts) ? notes : dictations).push_back(file->seconds);
            }
        }
        logKept(dictations, notes);
    });
}

void KeptRecordings::flush()
{
    // Covers the files only: what restore() posted to the controller may still be waiting on the
    // main thread.
    m_queue.waitForIdle();
}

} // namespace tamblor
