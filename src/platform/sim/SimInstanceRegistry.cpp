/*
 * Registers this process only while no other copy is set as registered, and passes quit requests
 * for that copy to callbacks.
 */
#include "platform/sim/SimInstanceRegistry.h"

namespace tamblor {

bool SimInstanceRegistry::tryRegister()
{
    if (!available || registered)
        return false;
    m_registered = true;
    return true;
}

std::optional<InstanceRegistry::Peer> SimInstanceRegistry::askRegisteredToQuit(
    const std::function<void(const Peer&)>& beforeAsking)
{
    if (!registered || !reachable)
        return std::nullopt;
    ++m_askCount;
    // Copied because a callback may call release(), which empties registered.
    const Peer peer = *registered;
    if (beforeAsking)
        beforeAsking(peer);
    if (onAsked)
        onAsked(peer);
    return peer;
}

} // namespace tamblor
