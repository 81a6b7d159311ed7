/*
 * Lists PulseAudio's sources and finds the index of the default one, turning the library's
 * asynchronous queries into blocking calls. A public query takes the connection's lock, then a
 * helper starts an operation, whose callback fills a listing and signals the connection, and waits
 * for it. The helpers don't lock, so the lock must be held before they are called. Failure shows
 * as an empty list or name.
 */
#include "platform/linux/PulseAudioDevices.h"

#include "platform/linux/LidState.h"
#include "platform/linux/PulseConnection.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace tamblor {
namespace {

std::string property(const pa_proplist* properties, const char* key)
{
    const char* value = properties ? pa_proplist_gets(properties, key) : nullptr;
    // A missing property becomes an empty string, since a std::string can't be built from a null
    // pointer.
    return value ? value : "";
}

// Handed to the callback as its `data` pointer. It lives on the stack of the function that waits,
// so it must stay in place until the operation can no longer call back.
struct SourceListing {
    PulseConnection* connection;
    std::vector<AudioSource> sources;
};

struct ServerListing {
    PulseConnection* connection;
    std::string defaultSource;
};

} // namespace

PulseAudioDevices::PulseAudioDevices(std::shared_ptr<PulseConnection> connection)
    : m_connection(std::move(connection))
{
}

PulseAudioDevices::~PulseAudioDevices()
{
    // The connection is shared and may outlive this object, so the handler is dropped here before
    // what it captured can go stale.
    m_connection->setChangeHandler(nullptr);
}

std::vector<AudioSource> PulseAudioDevices::listSources(PulseConnection& connection)
{
    if (!connection.ensureConnected())
        return {};
    SourceListing listing{&connection, {}};
    pa_operation* operation = pa_context_get_source_info_list(
        connection.context(),
        [](pa_context*, const pa_source_info* info, int eol, void* data) {
            auto* listing = static_cast<SourceListing*>(data);
            // The callback runs once per source and a last time with a nonzero `eol` and no
            // source, at the end of the list or on an error. Only that last call may wake the
            // waiter.
            if (eol != 0 || !info) {
                listing->connection->signal();
                return;
            }
            AudioSource source;
            source.index = info->index;
            source.name = info->name ? info->name : "";
            source.description = info->description ? info->description : "";
            source.bus = property(info->proplist, PA_PROP_DEVICE_BUS);
            source.formFactor = property(info->proplist, PA_PROP_DEVICE_FORM_FACTOR);
            // A monitor source records what a sink plays; for real inputs this field is
            // PA_INVALID_INDEX.
            source.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
            listing->sources.push_back(std::move(source));
        },
        &listing);
    if (!connection.wait(operation))
        return {};
    return listing.sources;
}

std::string PulseAudioDevices::defaultSourceName(PulseConnection& connection)
{
    if (!connection.ensureConnected())
        return {};
    ServerListing listing{&connection, {}};
    pa_operation* operation = pa_context_get_server_info(
        connection.context(),
        [](pa_context*, const pa_server_info* info, void* data) {
            auto* listing = static_cast<ServerListing*>(data);
            if (info && info->default_source_name)
                listing->defaultSource = info->default_source_name;
            // Signalled even when `info` is null, or the waiter would get no wake-up from a failed
            // query.
            listing->connection->signal();
        },
        &listing);
    if (!connection.wait(operation))
        return {};
    return listing.defaultSource;
}

std::vector<AudioSource> PulseAudioDevices::sources()
{
    PulseConnection::Lock lock(*m_connection);
    return listSources(*m_connection);
}

std::optional<std::uint32_t> PulseAudioDevices::defaultSourceIndex()
{
    // One lock spans both queries. The server names its default source only by name, so the index
    // comes from matching that name in the list; no match gives an empty optional.
    PulseConnection::Lock lock(*m_connection);
    const std::string name = defaultSourceName(*m_connection);
    if (name.empty())
        return std::nullopt;
    const std::vector<AudioSource> all = listSources(*m_connection);
    const auto it = std::find_if(all.begin(), all.end(), [&](const AudioSource& s) { return s.name == name; });
    return it == all.end() ? std::nullopt : std::optional(it->index);
}

bool PulseAudioDevices::isLidClosed()
{
    // Doesn't touch the PulseAudio connection, so no lock is taken.
    return LidState::isClosed();
}

void PulseAudioDevices::setChangeHandler(std::function<void()> handler)
{
    m_connection->setChangeHandler(std::move(handler));
}

} // namespace tamblor
