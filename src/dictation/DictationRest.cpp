// A dictation whose typing stopped part way as the program quit: what went in stays with its
// recording, and its retry types only the rest of the same text.
#include "dictation/DictationController.h"
#include "dictation/DictationJob.h"

#include <fmt/format.h>

namespace tamblor {

void DictationSteps::keepTypedPart(DictationJob& job, const TextInserter::InsertionError& error)
{
    // A text that went in whole or not at all, or stopped otherwise, is typed again in full.
    if (error.reason() != KeyPoster::Result::stopped || (error.typed() == 0 && !job.typedBefore))
        return;
    job.hold.typedInPart(RecordingFacts::Typed::after(job.typedBefore, error.text(), error.typed()));
    if (const auto controller = job.controller.lock())
        controller->setLastRecording(job.samples, job.recording);
}

std::optional<std::string> DictationSteps::restMessage(const DictationJob& job)
{
    if (!job.typedBefore)
        return std::nullopt;
    const std::size_t rest = job.typedBefore->total() - std::min(job.typedBefore->characters, job.typedBefore->total());
    return fmt::format("Typed the rest · {} characters", rest);
}

} // namespace tamblor
