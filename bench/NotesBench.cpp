// Saving a large inbox: 500 notes with two outputs each (about 1.5 MB of inbox.json). Encoding
// and the Markdown note file run on the main thread at every save; writing and loading are
// reported beside them.
#include "notes/Inbox.h"
#include "support/Files.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

using namespace tamblor;

namespace {

// About 800 characters of dictation-like text, a few of them outside ASCII.
std::string paragraph(int seed)
{
    static const char* words[] = {"meeting", "Grüße", "tomorrow", "budget", "café", "review", "the", "and", "plan",
        "call", "Anna", "about", "numbers", "quarter", "draft", "send", "notes", "idea", "✓", "next"};
    std::string text;
    unsigned state = static_cast<unsigned>(seed) * 2654435761u + 1;
    while (text.size() < 800) {
        state = state * 1664525u + 1013904223u;
        text += words[(state >> 16) % 20];
        text += (state >> 8) % 13 == 0 ? ".\n" : " ";
    }
    return text;
}

std::vector<InboxEntry> largeInbox()
{
    std::vector<InboxEntry> entries;
    const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1741942013));
    for (int i = 0; i < 500; ++i) {
        InboxEntry entry;
        entry.kind = InboxEntry::Kind::note;
        entry.pinned = true;
        entry.date = start - std::chrono::minutes(97 * i);
        entry.app = "Editor";
        entry.text = paragraph(i);
        if (i % 3 != 0)
            entry.title = "Note number " + std::to_string(i);
        for (int k = 0; k < 2; ++k) {
            NoteOutput output;
            output.id = QUuid::createUuid();
            output.actionKey = k == 0 ? "structured" : "bullets";
            output.label = k == 0 ? "Structured" : "Bullets";
            output.text = paragraph(i * 7 + k + 1);
            output.date = entry.date + std::chrono::seconds(5 + k);
            output.model = "deepseek/deepseek-v4-flash";
            entry.outputs.push_back(std::move(output));
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

const Calendar berlin("Europe/Berlin", Calendar::Weekday::Monday);

// A private temporary folder, removed at exit.
struct ScratchFolder {
    std::filesystem::path path;
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tamblor-notes-bench-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
};

std::filesystem::path scratchFolder()
{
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
