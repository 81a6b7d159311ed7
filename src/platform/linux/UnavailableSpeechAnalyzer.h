#pragma once

#include "platform/SpeechAnalyzer.h"

namespace tamblor {

// Linux desktops have no on-device live speech analyser: live words stay off.
class UnavailableSpeechAnalyzer final : public SpeechAnalyzer {
public:
    bool isSupported() const override { return false; }
    std::string unsupportedReason() const override;
    bool isModelInstalled(const std::string& locale) override;
    void installModel(const std::string& locale) override;
    std::unique_ptr<Run> start(const std::string& locale) override;
};

} // namespace tamblor
