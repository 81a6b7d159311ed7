#include "support/Redaction.h"

#include "support/Text.h"

#include <algorithm>

namespace tamblor {

std::string redactSecrets(std::string_view text)
{
    static const Regex prefixed(R"(\b(?:sk-(?:ant-|or-|proj-)?|gsk_|xai-|hf_)[A-Za-z0-9_\-]{8,})");
    static const Regex bearer(R"((?i)\bBearer\s+[A-Za-z0-9_\-\.=:+/]{8,})");
    static const Regex keyed(R"((?i)(\b[a-z_]*key["']?\s*[:=]\s*["']?)[A-Za-z0-9_\-]{16,})");
    std::string result = prefixed.replaceAll(text, "[redacted]");
    result = bearer.replaceAll(result, "Bearer [redacted]");
    return keyed.replaceAll(result, "$1[redacted]");
}

std::string redactedExcerpt(std::string_view text, std::size_t maxBytes, std::span<const std::string> secrets)
{
    // Only the start is shown, so only the start is examined: far enough past the cut that a
    // secret beginning before it lies in it whole (a key-like token keeps well over its minimum
    // length).
    std::size_t longest = 0;
    for (const std::string& secret : secrets)
        longest = std::max(longest, secret.size());
    const std::size_t window = maxBytes + longest + 1024;
    std::string shown = Text::toUtf8(Text::toUtf16(text.substr(0, std::min(window, text.size()))));
    for (const std::string& secret : secrets) {
        if (secret.empty())
            continue;
        const std::string_view mark = "[redacted]";
        for (auto at = shown.find(secret); at != std::string::npos; at = shown.find(secret, at + mark.size()))
            shown.replace(at, secret.size(), mark);
    }
    shown = redactSecrets(shown);
    if (shown.size() <= maxBytes)
        return shown;
    return Text::toUtf8(Text::toUtf16(std::string_view(shown).substr(0, maxBytes)));
}

} // namespace tamblor
