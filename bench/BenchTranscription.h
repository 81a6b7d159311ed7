#pragma once
// One local transcription run to its end on a virtual clock, for the speech benchmarks.

#include "recognition/LocalWhisper.h"
#include "support/Task.h"
#include "support/VirtualScheduler.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace tamblor::bench {

// Runs the transcription, moving the clock in 50 ms steps (the server's health polling).
inline std::string transcribeOnce(VirtualScheduler& scheduler, LocalWhisper& whisper, const std::filesystem::path& wav)
{
    using namespace std::chrono_literals;
    std::optional<std::string> text;
    [](LocalWhisper& w, std::filesystem::path file, std::optional<std::string>& out) -> Task<void> {
        std::string result = co_await w.transcribeEnglish(file, false);
        out = std::move(result);
    }(whisper, wav, text)
                                                                                            .detach();
    while (!text) {
        scheduler.waitUntil([&] { return text.has_value(); }, 5ms);
        if (!text)
            scheduler.advance(50ms);
    }
    return *text;
}

} // namespace tamblor::bench
