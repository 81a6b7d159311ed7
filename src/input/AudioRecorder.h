#pragma once

#include "platform/AudioInput.h"
#include "support/Error.h"
#include "support/Task.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tamblor {

class AudioDeviceQuery;
class Executor;
class Scheduler;

// Records the microphone into memory as 16 kHz mono 32-bit float samples, the one audio form
// the rest of the program uses, and carries the pure analysis functions over such samples.
//
// start/stop/isRecording/onLevel belong to the main thread. Devices open and close on the
// given executor, audio arrives on the capture stream's thread; the recorder's lock guards
// the shared fields and is never held while converting or calling out.
class AudioRecorder final {
public:
    using Samples = std::vector<float>;
    class RecorderError;
    // The opened device's name, or why it could not be opened.
    using StartResult = std::expected<std::string, std::shared_ptr<const Error>>;
    using Completion = std::function<void(StartResult)>;
    using ChunkHandler = std::function<void(std::span<const float>)>;

    static constexpr int sampleRate = 16000;

    AudioRecorder(Scheduler& scheduler, Executor& deviceQueue, AudioInput& input, AudioDeviceQuery& devices);
    ~AudioRecorder();
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    // Opens the device that `preference` (the audio.inputDevice setting) chooses and starts
    // collecting. The completion runs on the main thread at most once: with the permission
    // error before start() returns when access is denied, otherwise later with the device's
    // name or an error (an undecided permission is asked again as the device opens). It is not
    // called when already recording, or when the recording was stopped (or restarted) before
    // the device opened.
    void start(std::string_view preference, Completion completion);
    // Ends the recording and returns every sample collected since start().
    Samples stop();
    bool isRecording() const { return m_isRecording; }

    // Input level 0…1, on the main thread, at most about twelve times a second.
    std::function<void(float)> onLevel;
    // On the main thread, when the microphone's stream breaks while recording (the sound server
    // restarted, the device went away) with the reason: no more audio comes. What was collected
    // until then stays until stop().
    std::function<void(const std::string& reason)> onStreamFailed;

    // While muted, audio is neither kept nor handed on and the level reads 0.
    void setMuted(bool muted);
    bool isMuted() const;
    // Receives each converted chunk while not muted, on the capture thread.
    void setChunkHandler(ChunkHandler handler);
    // Makes `handler` the chunk handler and hands it everything collected so far first, as one
    // chunk (on this thread), then every chunk that follows: no chunk is missed or given twice
    // between the two, as one could be between samples() and setChunkHandler().
    void handOverChunks(ChunkHandler handler);
    // A copy of what has been collected so far.
    Samples samples() const;

    // Whether the microphone may be used, asking when that has not been decided.
    Task<bool> ensurePermission();

    // ---- Analysis of 16 kHz mono samples (pure, any thread) ----

    // The adaptive silence threshold of a recording.
    static float silenceFloor(std::span<const float> samples);
    // Whether the recording holds no speech (no threshold: its silence floor).
    static bool isSilent(std::span<const float> samples, std::optional<float> threshold = std::nullopt);
    // The samples without their quiet ends, keeping `padding` seconds around the loud part.
    // Pass an rvalue to avoid a copy when nothing is cut.
    static Samples trimSilence(Samples samples, std::optional<float> threshold, double padding);
    static Samples trimSilence(Samples samples, double padding)
    {
        return trimSilence(std::move(samples), std::nullopt, padding);
    }
    // Every quiet stretch longer than `maxPause` seconds shortened to `maxPause`.
    static Samples shortenPauses(Samples samples, std::optional<float> threshold, double maxPause);
    static Samples shortenPauses(Samples samples, double maxPause)
    {
        return shortenPauses(std::move(samples), std::nullopt, maxPause);
    }
    // One line for the log: "speech -20 dB, background -60 dB, floor -55 dB".
    static std::string levelsSummary(std::span<const float> samples);
    // The pill's level for one chunk: RMS mapped from −55…−10 dBFS onto 0…1.
    static float level(std::span<const float> samples);
    // The 16-bit PCM WAV file image (44-byte header). Throws RecorderError (tooLong) when
    // the data would not fit the format's 32-bit sizes.
    static std::string wavData(std::span<const float> samples);
    // Reads an audio file and converts it to 16 kHz mono. Throws FileError when the file
    // cannot be read, RecorderError (converterFailed) when it cannot be converted.
    static Samples loadSamples(const std::filesystem::path& file);

    static float rms(std::span<const float> samples);

private:
    struct Shared;
    static void openDevice(const std::weak_ptr<Shared>& weak,
        std::uint64_t token,
        std::chrono::steady_clock::time_point startTime,
        const std::string& preference,
        const Completion& completion);
    static AudioInput::ChunkHandler chunkReceiver(const std::weak_ptr<Shared>& weak, std::uint64_t token);
    static AudioInput::FailureHandler failureReceiver(const std::weak_ptr<Shared>& weak, std::uint64_t token);
    Scheduler& m_scheduler;
    Executor& m_deviceQueue;
    AudioInput& m_input;
    std::shared_ptr<Shared> m_shared;
    bool m_isRecording = false;
};

class AudioRecorder::RecorderError final : public Error {
public:
    enum class Kind { couldNotStart, permissionDenied, noInputDevice, converterFailed, tooLong };

    static RecorderError couldNotStart(const std::string& deviceName)
    {
        return RecorderError(Kind::couldNotStart, "Couldn't start " + deviceName);
    }
    static RecorderError permissionDenied()
    {
        return RecorderError(Kind::permissionDenied, "Microphone access denied");
    }
    static RecorderError noInputDevice() { return RecorderError(Kind::noInputDevice, "No microphone found"); }
    static RecorderError converterFailed()
    {
        return RecorderError(Kind::converterFailed, "Unsupported microphone format");
    }
    static RecorderError tooLong() { return RecorderError(Kind::tooLong, "The recording is too long for a WAV file"); }

    Kind kind() const { return m_kind; }

private:
    RecorderError(Kind kind, const std::string& description)
        : Error(description)
        , m_kind(kind)
    {
    }
    Kind m_kind;
};

} // namespace tamblor
