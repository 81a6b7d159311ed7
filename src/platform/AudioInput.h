#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tamblor {

// One open capture stream. Capturing stops when the stream is destroyed (which may block
// briefly while the sound server confirms, so destroy it off the main thread).
class AudioStream {
public:
    virtual ~AudioStream() = default;
    // Whether the device is delivering (or about to deliver) audio.
    virtual bool isRunning() const = 0;
};

// The microphone: permission, the capture devices, and capture streams. Every function except
// permission() may block on the sound server; call them off the main thread.
class AudioInput {
public:
    enum class Permission { authorised, denied, notDetermined };

    // A device that can capture: `uid` is its persistent identifier, `name` its display name.
    struct CaptureDevice {
        std::string uid;
        std::string name;
        bool operator==(const CaptureDevice&) const = default;
    };

    // A block of interleaved 32-bit float frames as the device delivers them.
    struct Chunk {
        std::span<const float> samples; // frames × channels values
        double sampleRate = 16000;
        unsigned channels = 1;
        std::size_t frames() const { return channels == 0 ? 0 : samples.size() / channels; }
    };
    // Called on the stream's own capture thread, one chunk after another.
    using ChunkHandler = std::function<void(const Chunk&)>;
    // Called at most once, on the stream's own thread, when a stream that was running breaks (the
    // sound server ended or restarted, the device went away): no more audio comes. The text says why.
    using FailureHandler = std::function<void(const std::string& reason)>;

    virtual ~AudioInput() = default;

    // What is known now, without asking anyone: never blocks.
    virtual Permission permission() = 0;
    // Asks for access when it has not been decided; answers whether it is granted.
    virtual bool requestPermission() = 0;

    virtual std::vector<CaptureDevice> captureDevices() = 0;
    // The default microphone; none when the default input is not one (or there is none).
    virtual std::optional<CaptureDevice> defaultCaptureDevice() = 0;

    // Opens the device and starts capturing, asking for 16 kHz mono float (the device may
    // still deliver another format; the chunk says which). Throws an Error when the device
    // cannot be opened.
    virtual std::unique_ptr<AudioStream> open(const CaptureDevice& device, ChunkHandler handler, FailureHandler failed)
        = 0;
};

} // namespace tamblor
