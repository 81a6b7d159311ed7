#pragma once

#include <string>
#include <string_view>

namespace tamblor {

// Replaces key-like tokens (sk-…, gsk_…, sk-ant-…, sk-or-…, Bearer …, long opaque tokens after
// "key") with "[redacted]", so error bodies echoed by a service never carry a key into the
// log or onto the screen.
std::string redactSecrets(std::string_view text);

} // namespace tamblor
