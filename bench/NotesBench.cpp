// Saving a large inbox: 500 notes with two outputs each (about 1.5 MB of inbox.json). Encoding
// and the Markdown note file run on the main thread at every save; writing and loading are
// reported beside them.
#include "NotesBenchData.h"
#include "notes/Inbox.h"
#include "support/Files.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

using namespace tamblor;
using tamblor::bench::largeInbox;

namespace {

// Five benchmarks time the steps between a list of notes and its files: encoding to JSON,
// rendering Markdown, writing, and reading back with decoding. Each builds its input from
// largeInbox before its timed loop, so generating the notes stays out of the figures and any
// benchmark can run alone. The two that touch the disk share one temporary folder but use
// different file names, so neither depends on what the other left there.
const Calendar berlin("Europe/Berlin", Calendar::Weekday::Monday);

// A private temporary folder, removed at exit.
struct ScratchFolder {
    std::filesystem::path path;
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tamblor-notes-bench-XXXXXX").string();
        // mkdtemp replaces the six X's in the buffer it is given, so the pattern has to be a
        // writable string of its own.
        path = ::mkdtemp(pattern.data());
    }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
};

std::filesystem::path scratchFolder()
{
    // Made on the first call and kept until the program exits, so a run without the file
    // benchmarks creates no folder.
    static const ScratchFolder folder;
    return folder.path;
}

void encodeAndMarkdown(benchmark::State& state)
{
    const auto entries = largeInbox();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string json = InboxEntry::encodeList(entries);
        const std::string markdown = Inbox::markdown(entries, berlin, "en_GB");
        bytes = json.size();
        benchmark::DoNotOptimize(markdown.data());
    }
    // Counts the JSON alone, in units of 1,000,000 bytes: 1,500,000 bytes show as 1.5.
    state.counters["inbox_MB"] = static_cast<double>(bytes) / 1e6;
}

void encodeOnly(benchmark::State& state)
{
    const auto entries = largeInbox();
    for (auto _ : state)
        benchmark::DoNotOptimize(InboxEntry::encodeList(entries).data());
}

void markdownOnly(benchmark::State& state)
{
    const auto entries = largeInbox();
    for (auto _ : state)
        benchmark::DoNotOptimize(Inbox::markdown(entries, berlin, "en_GB").data());
}

void writeFile(benchmark::State& state)
{
    const std::string json = InboxEntry::encodeList(largeInbox());
    const auto file = scratchFolder() / "inbox.json";
    for (auto _ : state)
        Files::writeAtomically(file, json, Files::Access::Private);
}

void loadFile(benchmark::State& state)
{
    const auto file = scratchFolder() / "inbox-load.json";
    Files::writeAtomically(file, InboxEntry::encodeList(largeInbox()), Files::Access::Private);
    for (auto _ : state)
        benchmark::DoNotOptimize(InboxEntry::decodeList(Files::read(file)).size());
}

} // namespace

BENCHMARK(encodeAndMarkdown)->Unit(benchmark::kMillisecond);
BENCHMARK(encodeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(markdownOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(writeFile)->Unit(benchmark::kMillisecond);
BENCHMARK(loadFile)->Unit(benchmark::kMillisecond);
