#pragma once

#include "settings/Config.h"
#include "settings/Env.h"

#include <string>
#include <vector>

namespace tamblor::KeysInUse {

// The provider keys a dictation may send that the keys lack because the keyring couldn't give them,
// in the order of KeyStore::names: the remote engine's key, and the keys the clean-up would choose
// among (with "auto", each one before the first key it finds). A key no setting uses, or one the
// environment or .env gives, is none.
std::vector<std::string> unreadable(const Config& config, const Env& env);

} // namespace tamblor::KeysInUse
