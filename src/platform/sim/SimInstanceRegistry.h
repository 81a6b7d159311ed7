#pragma once

#include "platform/InstanceRegistry.h"

#include <functional>
#include <optional>

namespace tamblor {

// A registry for tests: the registered copy is set by hand; when it is asked to quit, onAsked runs
// (a test lets the copy quit then, later, or never by calling release() or not).
class SimInstanceRegistry final : public InstanceRegistry {
public:
    bool available = true;
    // The copy registered now (another process), if any.
    std::optional<Peer> registered;
    // False while the registered copy cannot be reached (it has not started listening yet).
    bool reachable = true;
    std::function<void(const Peer&)> onAsked;

    bool isAvailable() const override { return available; }
    bool tryRegister() override;
    void registerWhenFree() override { m_waitingToRegister = true; }
    void unregister() override { m_registered = m_waitingToRegister = false; }
    std::optional<Peer> askRegisteredToQuit(const std::function<void(const Peer&)>& beforeAsking = {}) override;
    void setQuitHandler(std::function<void()> handler) override { m_quitHandler = std::move(handler); }

    // The registered copy quits (or dies): the registration is free again.
    void release() { registered.reset(); }
    bool isRegistered() const { return m_registered; }
    bool isWaitingToRegister() const { return m_waitingToRegister; }
    int askCount() const { return m_askCount; }
    // Another copy asks this process to quit.
    void requestQuit()
    {
        if (m_quitHandler)
            m_quitHandler();
    }

private:
    bool m_registered = false;
    bool m_waitingToRegister = false;
    int m_askCount = 0;
    std::function<void()> m_quitHandler;
};

} // namespace tamblor
