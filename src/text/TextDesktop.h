#pragma once

#include <chrono>
#include <functional>

namespace tamblor {

class Accessibility;
class Executor;
class KeyboardGrab;
class KeyPoster;
class OwnPopup;
class Pasteboard;
class Scheduler;
class Workspace;

// The desktop services that reading and writing other applications' text goes through. The
// app shell builds the real ones once and installs them; tests install simulated ones.
struct TextDesktop {
    Accessibility* accessibility = nullptr;
    Workspace* workspace = nullptr;
    KeyPoster* keys = nullptr;
    Pasteboard* pasteboard = nullptr; // main thread only
    Scheduler* scheduler = nullptr;
    Executor* background = nullptr; // where blocking accessibility questions run
    // Blocks a background thread for a while (an application switching on its accessibility).
    std::function<void(std::chrono::milliseconds)> pause;
    // Whether another program holds the whole keyboard, so that keys posted now would go to it;
    // none: never asked.
    KeyboardGrab* keyboardGrab = nullptr;
    // The program's own pop-up: while it is open the keys go to its focused field; none: never
    // asked.
    const OwnPopup* ownPopup = nullptr;

    // The process-wide set, for the operations whose callers pass no desktop. installed() hands
    // out a copy: a later install never changes a set already in use on another thread.
    static void install(const TextDesktop& desktop);
    static TextDesktop installed();
};

} // namespace tamblor
