#pragma once

#include "platform/MainLoopActivity.h"

namespace tamblor {

// The waits of Qt's main loop, which runs on GLib's default main context (as Qt does unless
// QT_NO_GLIB is set): a poll function of our own around GLib's reports every poll that may
// block. Made and used on the main thread; one at a time.
class GlibMainLoopActivity final : public MainLoopActivity {
public:
    GlibMainLoopActivity();
    ~GlibMainLoopActivity() override;
    GlibMainLoopActivity(const GlibMainLoopActivity&) = delete;
    GlibMainLoopActivity& operator=(const GlibMainLoopActivity&) = delete;

    bool observe(Observer observer) override;
};

} // namespace tamblor
