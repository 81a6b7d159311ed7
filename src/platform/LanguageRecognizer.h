#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamblor {

// The desktop's natural-language recogniser: which language a text is mostly written in. Callable
// from any thread.
class LanguageRecognizer {
public:
    virtual ~LanguageRecognizer() = default;

    // The dominant language as a two-letter ISO 639-1 code ("de", "en"); none when the recogniser
    // can't tell (too short, not text, not valid UTF-8).
    virtual std::optional<std::string> dominantLanguage(std::string_view text) const = 0;
};

} // namespace tamblor
