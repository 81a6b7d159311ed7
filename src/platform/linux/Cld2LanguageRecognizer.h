#pragma once

#include "platform/LanguageRecognizer.h"

namespace tamblor {

// The language recogniser on the Compact Language Detector 2 (Debian libcld2), which carries its
// tables inside the library: no files, no state, safe from any thread.
class Cld2LanguageRecognizer final : public LanguageRecognizer {
public:
    std::optional<std::string> dominantLanguage(std::string_view text) const override;
};

} // namespace tamblor
