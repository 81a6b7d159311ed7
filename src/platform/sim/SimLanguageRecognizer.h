#pragma once

#include "platform/LanguageRecognizer.h"

#include <map>
#include <string>

namespace tamblor {

// A recogniser that knows the answers it was given: a text's language by exact text, else the
// fallback (none by default).
class SimLanguageRecognizer final : public LanguageRecognizer {
public:
    std::optional<std::string> dominantLanguage(std::string_view text) const override
    {
        const auto found = answers.find(std::string(text));
        return found != answers.end() ? std::optional<std::string>(found->second) : fallback;
    }

    std::map<std::string, std::string> answers;
    std::optional<std::string> fallback;
};

} // namespace tamblor
