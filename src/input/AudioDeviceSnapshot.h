#pragma once

#include "input/AudioDevice.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tamblor {

class AudioDeviceQuery;
class Scheduler;

// A copy of the input devices, the default input and the lid state, refreshed in the
// background whenever the sound server reports a change (once per burst of change events), so
// menus and the panel can show the devices without asking the server on the main thread. The
// shell creates the one instance.
class AudioDeviceSnapshot final {
public:
    AudioDeviceSnapshot(Scheduler& scheduler, AudioDeviceQuery& query);
    ~AudioDeviceSnapshot();
    AudioDeviceSnapshot(const AudioDeviceSnapshot&) = delete;
    AudioDeviceSnapshot& operator=(const AudioDeviceSnapshot&) = delete;

    // Follows the server's changes (once) and refreshes.
    void start();
    // Queues a refresh unless one is already queued or running.
    void refresh();
    // For tests: whether a refresh is queued, running, or has yet to call the change callback.
    bool isRefreshingForTests() const;

    std::vector<AudioDevice> devices() const;
    std::optional<std::uint32_t> defaultID() const;
    bool lidClosed() const;

    // Called on the main thread after every refresh. Set on the main thread.
    void setOnChange(std::function<void()> onChange);

private:
    struct State;
    static void noticeChange(const std::shared_ptr<State>& state);
    static void refreshState(const std::shared_ptr<State>& state);
    static void queueRefresh(const std::shared_ptr<State>& state);
    std::shared_ptr<State> m_state;
};

} // namespace tamblor
