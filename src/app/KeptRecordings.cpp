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

struct KeptRecordings::Disk {
    struct File {
        std::string name;
        double seconds = 0;
        // Why its write failed: nothing of it is on disk.
        std::optional<std::string> failure;
    };
    std::map<QUuid, File> files;
};

namespace {

double secondsOf(const AudioRecorder::Samples& samples)
{
    return static_cast<double>(samples.size()) / AudioRecorder::sampleRate;
}

std::string secondsList(const std::vector<double>& seconds)
{
    std::string list;
    for (const double each : seconds)
        list += (list.empty() ? "" : ", ") + fmt::format("{:.1f}s", each);
    return list;
}

} // namespace

KeptRecordings::KeptRecordings(Scheduler& scheduler, std::filesystem::path folder)
    : m_scheduler(scheduler)
    , m_folder(std::move(folder))
    , m_disk(std::make_shared<Disk>())
    , m_queue(&scheduler, "tamblor.kept-recordings")
{
}

KeptRecordings::~KeptRecordings()
{
    if (const auto controller = m_controller.lock())
        controller->retryRecordings().setKeeper(nullptr);
    m_queue.shutdown();
}

void KeptRecordings::attach(const std::shared_ptr<DictationController>& controller)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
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
            for (const auto& [id, file] : disk->files)
                own.insert(file.name);
            std::vector<std::pair<QUuid, AudioRecorder::Samples>> recordings;
            for (KeptRecordingFiles::Restored& found :
                KeptRecordingFiles::restore(folder, longest, own, RetryRecordings::limit)) {
                const QUuid id = QUuid::createUuid();
                disk->files[id] = Disk::File{found.name, secondsOf(found.samples), std::nullopt};
                recordings.emplace_back(id, std::move(found.samples));
            }
            if (recordings.empty())
                return;
            scheduler->post([owner, recordings = std::move(recordings)]() mutable {
                const auto controller = owner.lock();
                if (!controller)
                    return;
                if (recordings.size() == 1) {
                    Log::info(fmt::format("Restored the recording of a dictation not delivered before the last quit "
                                          "({:.1f}s): Retry Last Recording offers it",
                        secondsOf(recordings.front().second)));
                } else {
                    std::vector<double> seconds;
                    for (const auto& [id, samples] : recordings)
                        seconds.push_back(secondsOf(samples));
                    Log::info(fmt::format("Restored the recordings of {} dictations not delivered before the last quit "
                                          "({}): Retry Last Recording offers each, oldest first",
                        recordings.size(), secondsList(seconds)));
                }
                controller->retryRecordings().restored(std::move(recordings));
            });
        });
}

void KeptRecordings::keep(const QUuid& id, std::shared_ptr<const AudioRecorder::Samples> samples)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (m_quitting)
        return;
    Disk::File file{KeptRecordingFiles::name(m_scheduler.wallNow(), ++m_written), secondsOf(*samples), std::nullopt};
    m_queue.execute(
        [disk = m_disk, folder = m_folder, id, file = std::move(file), samples = std::move(samples)]() mutable {
            try {
                Files::createDirectories(folder, Files::Access::Private);
                Files::writeAtomically(folder / file.name, AudioRecorder::wavData(*samples), Files::Access::Private);
            } catch (const Error& failure) {
                file.failure = failure.description();
            } catch (const std::bad_alloc&) {
                file.failure = "not enough memory";
            }
            if (file.failure) // it stays in memory for Retry; only a quit now would lose it
                Log::error("Couldn't keep the recording for Retry Last Recording: " + *file.failure);
            disk->files[id] = std::move(file);
        });
}

void KeptRecordings::release(const QUuid& id)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (m_quitting)
        return;
    m_queue.execute([disk = m_disk, folder = m_folder, id] {
        const auto found = disk->files.find(id);
        if (found == disk->files.end())
            return;
        const std::filesystem::path path = folder / found->second.name;
        if (!found->second.failure && ::unlink(path.c_str()) != 0 && errno != ENOENT)
            Log::error("Couldn't remove the kept recording " + found->second.name + ": " + std::strerror(errno));
        disk->files.erase(found);
    });
}

void KeptRecordings::quitting()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (m_quitting)
        return;
    m_quitting = true;
    m_queue.execute([disk = m_disk] {
        std::vector<const Disk::File*> files;
        for (const auto& [id, file] : disk->files)
            files.push_back(&file);
        std::sort(
            files.begin(), files.end(), [](const Disk::File* a, const Disk::File* b) { return a->name < b->name; });
        std::vector<double> kept;
        for (const Disk::File* file : files) {
            if (file->failure) {
                Log::error(fmt::format("Couldn't keep the recording of the undelivered dictation ({:.1f}s) for the "
                                       "next start: {}",
                    file->seconds, *file->failure));
            } else {
                kept.push_back(file->seconds);
            }
        }
        if (kept.size() == 1) {
            Log::info(fmt::format(
                "Kept the recording of the undelivered dictation ({:.1f}s) for Retry Last Recording at the next start",
                kept.front()));
        } else if (kept.size() > 1) {
            Log::info(
                fmt::format("Kept the recordings of {} undelivered dictations ({}) for Retry Last Recording at the "
                            "next start",
                    kept.size(), secondsList(kept)));
        }
    });
}

void KeptRecordings::flush()
{
    m_queue.waitForIdle();
}

} // namespace tamblor
