#pragma once

#include <string>

namespace tamblor {

// The result of one transcription: the text and its language code ("en" or "de").
struct Transcript {
    std::string text;
    std::string language;

    bool operator==(const Transcript&) const = default;
};

} // namespace tamblor
