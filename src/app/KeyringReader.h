#pragma once

#include "settings/Env.h"
#include "settings/KeyStore.h"
#include "support/Cancellation.h"
#include "support/SharedOutcome.h"
#include "support/Task.h"

#include <functional>
#include <optional>

namespace tamblor {

class Executor;
class Scheduler;

// Reads the keys again, off the main thread, after the keyring couldn't give some of them (it was
// locked, or its service went away): a dictation or a retry that needs such a key waits for the
// read instead of failing the same way until the settings are reloaded. One read at a time, shared
// by every caller that asks while it runs. Main thread only.
class KeyringReader final {
public:
    struct Services {
        Scheduler& scheduler;
        Executor& pool;
        // Copied for each read: the keyring and the key file it reads.
        KeyStore keys;
        // Puts the keys read in force, on the main thread, before the read's outcome is settled.
        std::function<void(const Env&)> apply;
        // Fires when the program quits: a read still running then is dropped.
        CancellationToken token;
    };

    explicit KeyringReader(Services services);

    // The keys as the environment, the keyring and the key file give them now.
    SharedOutcome<Env> readAgain();

private:
    static Task<void> read(Executor& pool,
        std::function<Env()> load,
        std::function<void(const Env&)> apply,
        SharedOutcome<Env> outcome,
        CancellationToken token);

    Services m_services;
    std::optional<SharedOutcome<Env>> m_reading;
};

} // namespace tamblor
