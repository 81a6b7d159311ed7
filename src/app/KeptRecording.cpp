/*
 * Keeps one recording in one file, with the main thread deciding and a serial queue writing and
 * removing. m_kept says which recording the file stands for; it changes at once, while the disk
 * work follows later in the order it was queued. Restoring reads the file directly on the calling
 * thread, so it belongs before the first keep: with a write still queued it would look too early.
 */
#include "app/KeptRecording.h"

#include "settings/Log.h"
#include "support/Files.h"
#include "support/MainThread.h"

#include <fmt/format.h>

#include <system_error>

namespace tamblor {

KeptRecording::KeptRecording(Scheduler& scheduler, std::filesystem::path file)
    : m_file(std::move(file))
    , m_writer(&scheduler, "tamblor.kept-recording")
{
}

KeptRecording::~KeptRecording()
{
    m_writer.shutdown();
}

std::optional<AudioRecorder::Samples> KeptRecording::restore(const QUuid& id)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    Files::removeStaleTemporaries(m_file);
    std::error_code error;
    // symlink_status looks at the name itself, so a link whose target is gone still counts as
    // present and goes on to the read below.
    if (!std::filesystem::exists(std::filesystem::symlink_status(m_file, error)))
        return std::nullopt;
    std::optional<AudioRecorder::Samples> samples;
    try {
        samples = AudioRecorder::loadSamples(m_file);
    } catch (const Error& failure) {
        Log::error("Couldn't read the kept recording " + m_file.filename().string() + " (" + failure.description()
            + "); removed it");
    }
    if (!samples || samples->empty()) {
        std::filesystem::remove(m_file, error);
        return std::nullopt;
    }
    m_kept = id;
    m_keptSeconds = static_cast<double>(samples->size()) / AudioRecorder::sampleRate;
    Log::info(fmt::format("Restored the recording of a dictation not delivered before the last quit ({:.1f}s): "
                          "Retry Last Recording offers it",
        m_keptSeconds));
    return samples;
}

void KeptRecording::keep(const AudioRecorder::Samples& samples, const QUuid& id)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // A restored recording is already on disk under its id, so handing it in again queues no
    // second write.
    if (m_kept == id)
        return;
    m_kept = id;
    m_keptSeconds = static_cast<double>(samples.size()) / AudioRecorder::sampleRate;
    // The job owns copies of the path and the samples, so the caller may change or free its buffer
    // while the write waits.
    m_writer.execute([file = m_file, samples] {
        try {
            Files::createDirectories(file.parent_path(), Files::Access::Private);
            Files::writeAtomically(file, AudioRecorder::wavData(samples), Files::Access::Private);
        } catch (const Error& failure) {
            // The recording stays in memory for Retry; only a quit now would lose it.
            Log::error("Couldn't keep the recording for Retry Last Recording: " + failure.description());
            std::error_code ignored;
            std::filesystem::remove(file, ignored); // an older recording is not the one to offer
        }
    });
}

void KeptRecording::delivered(const QUuid& id)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // A late delivery of an older recording must not remove the file of a newer one: with B kept,
    // the id of A stops here.
    if (m_kept != id)
        return;
    m_kept.reset();
    // Queued behind the write of the same recording, so a text delivered before that write has run
    // still leaves no file.
    m_writer.execute([file = m_file] {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    });
}

void KeptRecording::quitting() const
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (m_kept)
        Log::info(fmt::format("Kept the recording of the undelivered dictation ({:.1f}s) for Retry Last Recording at "
                              "the next start",
            m_keptSeconds));
}

void KeptRecording::flush()
{
    m_writer.waitForIdle();
}

} // namespace tamblor
