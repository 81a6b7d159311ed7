/*
 * Plays back a queue of scripted steps in place of a model. answer() and fail() append steps, and
 * respond() takes one from the front per call, turning to the fallback text once the queue is
 * empty. One mutex guards the script, the settings and the records, so a test may set up and
 * inspect from another thread.
 */
#include "platform/sim/ScriptedOnDeviceModel.h"

#include "support/Error.h"

namespace tamblor {

OnDeviceModel::Availability ScriptedOnDeviceModel::availability() const
{
    std::lock_guard lock(m_mutex);
    return m_availability;
}

void ScriptedOnDeviceModel::prewarm()
{
    std::lock_guard lock(m_mutex);
    ++m_prewarms;
}

std::string ScriptedOnDeviceModel::respond(const std::string& instructions, const std::string& prompt, int maxTokens)
{
    std::lock_guard lock(m_mutex);
    // Recorded before the script is consulted, so a request that ends in a failure is listed too.
    m_requests.push_back({instructions, prompt, maxTokens});
    if (m_script.empty())
        return m_fallback;
    Step step = std::move(m_script.front());
    // Popped before the throw, so a scripted failure is used up by one call.
    m_script.pop_front();
    if (step.failure)
        throw Error(step.text);
    return step.text;
}

void ScriptedOnDeviceModel::setAvailability(Availability availability)
{
    std::lock_guard lock(m_mutex);
    m_availability = availability;
}

void ScriptedOnDeviceModel::answer(std::string text)
{
    std::lock_guard lock(m_mutex);
    m_script.push_back({std::move(text), false});
}

void ScriptedOnDeviceModel::fail(std::string message)
{
    std::lock_guard lock(m_mutex);
    m_script.push_back({std::move(message), true});
}

void ScriptedOnDeviceModel::setFallbackAnswer(std::string text)
{
    std::lock_guard lock(m_mutex);
    m_fallback = std::move(text);
}

std::vector<ScriptedOnDeviceModel::Request> ScriptedOnDeviceModel::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int ScriptedOnDeviceModel::prewarmCount() const
{
    std::lock_guard lock(m_mutex);
    return m_prewarms;
}

} // namespace tamblor
