#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace tamblor {

// Replaces key-like tokens (sk-…, gsk_…, sk-ant-…, sk-or-…, Bearer …, long opaque tokens after
// "key") with "[redacted]", so error bodies echoed by a service never carry a key into the
// log or onto the screen.
std::string redactSecrets(std::string_view text);

// The start of an outside text (a body a service sent back with an error) as error texts show
// it: decoded as UTF-8 (invalid sequences become U+FFFD), every one of `secrets` and every
// key-like token replaced by "[redacted]", and only then cut to at most `maxBytes` bytes (a
// character cut in half becomes U+FFFD). Every error text made from outside text goes through
// here: cutting first would leave the first characters of a key that straddles the cut.
std::string redactedExcerpt(std::string_view text, std::size_t maxBytes, std::span<const std::string> secrets = {});

} // namespace tamblor
