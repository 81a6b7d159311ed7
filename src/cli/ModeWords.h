#pragma once

#include <algorithm>
#include <array>
#include <string_view>

// The mode words of the command line, as plain constants: the program's start reads them before it
// loads any library of its own.
namespace tamblor::ModeWords {

// The ten words that go through the common start of the command line, in dispatch order.
inline constexpr std::array<std::string_view, 10> commonStart = {"--transcribe", "--live-test", "--check", "--models",
    "--record-test", "--note-demo", "--pill-demo", "--clean", "--edit", "--draft"};

// The words of modes outside the common start: "--probe-popover" and "--render-panel" run in the
// desktop part, "--download-models" in the command-line part. "--pill-demo" goes through the common
// start, but in the desktop part, which can show its windows (program/ProgramParts.h).
inline constexpr std::string_view probePopover = "--probe-popover";
inline constexpr std::string_view renderPanel = "--render-panel";
inline constexpr std::string_view downloadModels = "--download-models";
inline constexpr std::string_view pillDemo = "--pill-demo";

inline constexpr bool goesThroughCommonStart(std::string_view word)
{
    return std::find(commonStart.begin(), commonStart.end(), word) != commonStart.end();
}

// The usage lines of the modes that need arguments: printed alone on the standard error, with
// status 2, when those are missing.
namespace Usage {
inline constexpr std::string_view transcribe = "usage: tamblor --transcribe <audio file> [more files…]";
inline constexpr std::string_view liveTest = "usage: tamblor --live-test <audio file> [locale]";
inline constexpr std::string_view noteDemo = "usage: tamblor --note-demo <note text>";
// --clean's and --draft's.
inline constexpr std::string_view clean = "usage: tamblor --clean [--provider <name>] [--app <name>] <dictation text>";
inline constexpr std::string_view edit = "usage: tamblor --edit [--provider <name>] <selected text> <instruction>";
inline constexpr std::string_view renderPanel = "usage: tamblor --render-panel <folder>";
} // namespace Usage

} // namespace tamblor::ModeWords
