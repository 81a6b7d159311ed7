#include "app/KeyringReader.h"

#include "settings/Log.h"
#include "support/Error.h"
#include "support/Executor.h"
#include "support/MainThread.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace tamblor {

// What the reads share with the reader, which may go first: a read that ends after it finds it gone.
struct KeyringReader::Core {
    explicit Core(Services s)
        : services(std::move(s))
    {
    }

    Services services;
    bool alive = true;
    std::optional<Read> reading;
    // The read that follows the running one: a settings load or a change came while it ran.
    std::optional<Read> next;
    // A change notice came after the last read began.
    bool changedSinceAsked = false;
    std::optional<Scheduler::TimePoint> lastAsked;
    // The state last logged: the keys in use that the keyring couldn't give, and its reason; the
    // keys refused for what they hold.
    std::vector<std::string> loggedUnreadable;
    std::string loggedProblem;
    std::vector<std::string> loggedRefused;
};

KeyringReader::KeyringReader(Services services)
    : m_core(std::make_shared<Core>(std::move(services)))
{
}

KeyringReader::~KeyringReader()
{
    m_watch.reset();
    m_core->alive = false;
}

void KeyringReader::watch()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    std::weak_ptr<Core> weak = m_core;
    Scheduler* scheduler = &m_core->services.scheduler;
    // The notice may come on any thread; it is taken on the main thread.
    m_watch = m_core->services.secrets.watch([weak, scheduler] {
        scheduler->post([weak] {
            const auto core = weak.lock();
            if (core && core->alive && !core->services.token.isCancelled())
                changed(core);
        });
    });
}

bool KeyringReader::isReadingForTests() const
{
    return m_core->reading.has_value();
}

SharedOutcome<Env> KeyringReader::load()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    Core& core = *m_core;
    if (core.reading) {
        if (!core.next)
            core.next = Read{SharedOutcome<Env>(core.services.scheduler), true};
        core.next->movesKeys = true;
        return core.next->outcome;
    }
    Read read{SharedOutcome<Env>(core.services.scheduler), true};
    start(m_core, read);
    return read.outcome;
}

std::optional<SharedOutcome<Env>> KeyringReader::readAgain()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    Core& core = *m_core;
    if (core.next)
        return core.next->outcome;
    if (core.reading) {
        if (!core.changedSinceAsked)
            return core.reading->outcome;
        // Begun before the last change: the keyring may answer otherwise when asked again.
        core.next = Read{SharedOutcome<Env>(core.services.scheduler), false};
        return core.next->outcome;
    }
    const Scheduler& scheduler = core.services.scheduler;
    const bool due = !core.lastAsked || scheduler.now() - *core.lastAsked >= askAgainAfter;
    if (!core.changedSinceAsked && !due)
        return std::nullopt;
    Read read{SharedOutcome<Env>(core.services.scheduler), false};
    start(m_core, read);
    return read.outcome;
}

void KeyringReader::askAgainNext()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_core->changedSinceAsked = true;
}

void KeyringReader::changed(const std::shared_ptr<Core>& core)
{
    core->changedSinceAsked = true;
    // Keys in force are never taken back because the keyring was locked after it gave them: only a
    // key that it couldn't give is a reason to ask it now.
    if (core->services.inForce().unreadableKeys.empty())
        return;
    if (core->reading) {
        if (!core->next)
            core->next = Read{SharedOutcome<Env>(core->services.scheduler), false};
        return;
    }
    start(core, Read{SharedOutcome<Env>(core->services.scheduler), false});
}

void KeyringReader::start(const std::shared_ptr<Core>& core, Read read)
{
    core->changedSinceAsked = false;
    core->lastAsked = core->services.scheduler.now();
    core->reading = read;
    run(core, std::move(read)).detach();
}

Task<void> KeyringReader::run(std::shared_ptr<Core> core, Read read)
{
    Services& services = core->services;
    // The keyring's service may take its time to answer, or never answer: never on the main thread,
    // and not waited for beyond the limit, nor once the program or the pool stops.
    CancellationSource limit;
    const Scheduler::TimerId timer = services.scheduler.schedule(answerLimit, [limit]() mutable { limit.cancel(); });
    const CancellationToken waiting = services.token.combined(limit.token()).combined(services.pool.stopping());
    auto load = [keys = services.keys, movesKeys = read.movesKeys, waiting]() mutable {
        if (movesKeys)
            (void)keys.moveKeysFromEnvFile(waiting);
        return Env::read(keys, waiting);
    };
    std::exception_ptr failure;
    std::optional<Env> env;
    try {
        env = co_await services.pool.run(std::move(load), services.token);
    } catch (...) {
        failure = std::current_exception();
    }
    services.scheduler.cancelTimer(timer);
    // Quitting cuts the keyring's wait short, so the read may come back before the cancellation
    // does: what it gives then (keys it wasn't let wait for) is dropped all the same.
    if (!failure && (services.token.isCancelled() || services.pool.stopping().isCancelled()))
        failure = std::make_exception_ptr(Cancelled());
    if (!core->alive)
        co_return;
    core->reading.reset();
    if (failure) {
        // Quitting, or a read that failed: nobody waits for a read that will never come.
        read.outcome.fail(failure);
        if (core->next) {
            core->next->outcome.fail(failure);
            core->next.reset();
        }
        co_return;
    }
    services.apply(*env);
    logState(*core, *env);
    read.outcome.succeed(std::move(*env));
    if (core->next) {
        Read following = std::move(*core->next);
        core->next.reset();
        start(core, std::move(following));
    }
}

// Once the keys are in force: what is in use is read from them.
void KeyringReader::logState(Core& core, const Env& env)
{
    std::vector<std::string> unreadable = core.services.unreadableInUse();
    if (unreadable.empty()) {
        if (!core.loggedUnreadable.empty() && env.keyringProblem.empty())
            Log::info("Keys read again from the keyring");
        core.loggedUnreadable.clear();
        core.loggedProblem.clear();
    } else if (unreadable != core.loggedUnreadable || env.keyringProblem != core.loggedProblem) {
        Log::error(Env::unreadableLine(unreadable, env.keyringProblem));
        core.loggedUnreadable = std::move(unreadable);
        core.loggedProblem = env.keyringProblem;
    }
    std::vector<std::string> refused = env.refusedKeys();
    for (const std::string& name : refused) {
        if (std::ranges::find(core.loggedRefused, name) == core.loggedRefused.end())
            Log::error(Env::refusal(name));
    }
    core.loggedRefused = std::move(refused);
}

} // namespace tamblor
