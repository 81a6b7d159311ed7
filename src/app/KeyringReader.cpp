#include "app/KeyringReader.h"

#include "support/Executor.h"
#include "support/MainThread.h"

#include <exception>
#include <utility>

namespace tamblor {

KeyringReader::KeyringReader(Services services)
    : m_services(std::move(services))
{
}

SharedOutcome<Env> KeyringReader::readAgain()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (m_reading && !m_reading->isDone())
        return *m_reading;
    SharedOutcome<Env> outcome(m_services.scheduler);
    m_reading = outcome;
    auto load = [keys = m_services.keys]() mutable { return Env::load(keys); };
    read(m_services.pool, std::move(load), m_services.apply, outcome, m_services.token).detach();
    return outcome;
}

Task<void> KeyringReader::read(Executor& pool,
    std::function<Env()> load,
    std::function<void(const Env&)> apply,
    SharedOutcome<Env> outcome,
    CancellationToken token)
{
    std::exception_ptr failure;
    try {
        // The keyring's service may take its time to answer (or to start): never on the main thread.
        Env env = co_await pool.run(load, token);
        apply(env);
        outcome.succeed(std::move(env));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        outcome.fail(failure);
}

} // namespace tamblor
