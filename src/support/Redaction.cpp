#include "support/Redaction.h"

#include "support/Text.h"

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

} // namespace tamblor
