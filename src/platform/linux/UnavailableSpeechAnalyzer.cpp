/*
 * Turns down speech requests in the way each signature allows: the model check says no, installing
 * throws the reason as an Error, and start() returns a null run.
 */
#include "platform/linux/UnavailableSpeechAnalyzer.h"

#include "support/Error.h"

namespace tamblor {

std::string UnavailableSpeechAnalyzer::unsupportedReason() const
{
    return "Live words need an on-device speech analyser, and this system has none";
}

bool UnavailableSpeechAnalyzer::isModelInstalled(const std::string&)
{
    return false;
}

void UnavailableSpeechAnalyzer::installModel(const std::string&)
{
    throw Error(unsupportedReason());
}

std::unique_ptr<SpeechAnalyzer::Run> UnavailableSpeechAnalyzer::start(const std::string&)
{
    return nullptr;
}

} // namespace tamblor
