#pragma once

#include "platform/SecretStore.h"
#include "settings/Env.h"
#include "settings/KeyStore.h"
#include "support/Cancellation.h"
#include "support/Scheduler.h"
#include "support/SharedOutcome.h"
#include "support/Task.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamblor {

class Executor;

// Reads the provider keys off the main thread and puts them in force on it: at every settings
// load (the keys of the key file moved into the keyring first), and again after the keyring
// couldn't give some, once it may answer otherwise: when it says it changed (locked or unlocked,
// its service started or gone), or, when a dictation needs such a key, if it was last asked a
// minute ago (a keyring that can't tell of its changes). A keyring whose service doesn't answer counts as not answering
// after a few seconds. What it couldn't give of the keys in use is logged once per state, with its reason in words. One
// read at a time. Main thread only.
class KeyringReader final {
public:
    // How long a read waits for the keyring's service.
    static constexpr std::chrono::seconds answerLimit{5};
    // How often a keyring that couldn't give a key in use is asked again without a change notice.
    static constexpr std::chrono::minutes askAgainAfter{1};

    struct Services {
        Scheduler& scheduler;
        Executor& pool;
        // Watched for changes, from watch() on.
        SecretStore& secrets;
        // Copied for each read: the keyring and the key file it reads.
        KeyStore keys;
        // Puts the keys read in force, on the main thread, before the read's outcome is settled.
        std::function<void(const Env&)> apply;
        // The keys in force.
        std::function<const Env&()> inForce;
        // The keys a dictation may send that the keys in force lack because the keyring couldn't
        // give them, in the order of KeyStore::names: what is logged.
        std::function<std::vector<std::string>()> unreadableInUse;
        // Fires when the program quits: a read still running then is dropped.
        CancellationToken token;
    };

    explicit KeyringReader(Services services);
    ~KeyringReader();
    KeyringReader(const KeyringReader&) = delete;
    KeyringReader& operator=(const KeyringReader&) = delete;

    // Starts watching the keyring for changes.
    void watch();
    // At a settings load: the key file's keys moved into the keyring, then every key read. Asked
    // while a read runs, it follows that read.
    SharedOutcome<Env> load();
    // For a job that needs a key the keyring couldn't give: the read under way (or the one that
    // follows it after a change), or a new one when the keyring may answer otherwise now; none when
    // it hasn't changed since it was last asked, less than a minute ago.
    std::optional<SharedOutcome<Env>> readAgain();
    // The next readAgain() asks the keyring again, as after a change notice: the user retries a
    // dictation, maybe the moment after unlocking the keyring, before its notice has come.
    void askAgainNext();
    // For tests: whether a read is under way.
    bool isReadingForTests() const;

private:
    struct Core;
    struct Read {
        SharedOutcome<Env> outcome;
        bool movesKeys = false;
    };

    static void changed(const std::shared_ptr<Core>& core);
    static void start(const std::shared_ptr<Core>& core, Read read);
    static Task<void> run(std::shared_ptr<Core> core, Read read);
    static void logState(Core& core, const Env& env);

    std::shared_ptr<Core> m_core;
    std::unique_ptr<SecretStore::Watch> m_watch;
};

} // namespace tamblor
