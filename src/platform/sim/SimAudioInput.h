#pragma once

#include "platform/AudioInput.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tamblor {

// A microphone driven by the test: it decides what open() does and pushes chunks itself (the
// pushing thread plays the capture thread). Every open stream has its own handlers and hears what
// is pushed, as every stream of a real device does: a second stream (the start's microphone
// check) opened and closed while a recording's is open leaves the recording's as it was.
class SimAudioInput final : public AudioInput {
public:
    Permission permission() override;
    bool requestPermission() override;
    std::vector<CaptureDevice> captureDevices() override;
    std::optional<CaptureDevice> defaultCaptureDevice() override;
    std::unique_ptr<AudioStream>
    open(const CaptureDevice& device, ChunkHandler handler, FailureHandler failed) override;

    void setPermission(Permission permission, bool grantOnRequest = true);
    // While set, requests find nobody to answer (a sound server that is away): they fail and the
    // permission stays as it is.
    void setRequestsUnanswered(bool unanswered);
    void setDevices(std::vector<CaptureDevice> devices, std::optional<CaptureDevice> defaultDevice);
    // open() throws an Error with this description (once set, until cleared).
    void failOpens(std::optional<std::string> description);
    // Streams report that they are not running.
    void setStartsStopped(bool stopped);
    // While held, open() waits until released (a slow device).
    void holdOpens(bool hold);

    // Delivers a chunk to every open stream that runs, as their capture threads would. False
    // without one.
    bool push(std::span<const float> samples, double sampleRate = 16000, unsigned channels = 1);
    // The open streams break (the sound server went away): each stops running and says why, once,
    // as its own thread would. False without an open stream that runs.
    bool breakStream(const std::string& reason);
    int openCount() const;
    int openStreams() const;
    std::optional<CaptureDevice> lastOpened() const;
    int permissionRequests() const;
    // The requests made on this thread (the main thread must leave them to the device queue).
    int permissionRequestsOn(std::thread::id thread) const;

private:
    friend class SimAudioStream;
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    Permission m_permission = Permission::authorised;
    bool m_grantOnRequest = true;
    bool m_unanswered = false;
    int m_permissionRequests = 0;
    std::vector<std::thread::id> m_requestThreads;
    std::vector<CaptureDevice> m_devices;
    std::optional<CaptureDevice> m_default;
    std::optional<std::string> m_openFailure;
    bool m_startsStopped = false;
    bool m_hold = false;
    int m_openCount = 0;
    std::optional<CaptureDevice> m_lastOpened;
    struct Stream {
        std::shared_ptr<ChunkHandler> handler;
        FailureHandler failed;
        bool running = true;
    };
    // The open streams, in the order they were opened; each removes its own when it closes.
    std::vector<std::shared_ptr<Stream>> m_streams;
};

} // namespace tamblor
