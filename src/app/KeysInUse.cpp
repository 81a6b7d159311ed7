/*
 * Gathers the names of the keys the settings may use into a set, then keeps those the keyring
 * couldn't give.
 */
#include "app/KeysInUse.h"

#include "cleanup/LLMCleaner.h"
#include "recognition/TranscriptionService.h"
#include "settings/KeyStore.h"

#include <algorithm>
#include <set>

namespace tamblor::KeysInUse {

std::vector<std::string> unreadable(const Config& config, const Env& env)
{
    std::set<std::string> used;
    if (const auto engineKey = TranscriptionService::keyNameFor(config.transcription))
        used.insert(*engineKey);
    for (std::string& name : LLMCleaner::unreadableCandidateKeys(config.cleanup, env))
        used.insert(std::move(name));
    std::vector<std::string> result;
    // Going through KeyStore::names gives the promised order, as the set itself would yield the
    // names sorted alphabetically.
    for (const std::string_view name : KeyStore::names) {
        if (used.contains(std::string(name)) && env.isUnreadable(name))
            result.emplace_back(name);
    }
    return result;
}

} // namespace tamblor::KeysInUse
