/*
 * Builds the same texts, titles and dates on each run, so timings of different runs can be
 * compared; the outputs' ids are random. largeInbox numbers its notes and turns the numbers into
 * seeds for paragraph, which picks its words from the seed alone.
 */
#pragma once

// The notes benchmarks' inbox: 500 notes with two outputs each, about 800 characters per text.

#include "notes/InboxEntry.h"

#include <chrono>
#include <string>
#include <vector>

namespace tamblor::bench {

// About 800 characters of dictation-like text, a few of them outside ASCII.
inline std::string paragraph(int seed)
{
    static const char* words[] = {"meeting", "Grüße", "tomorrow", "budget", "café", "review", "the", "and", "plan",
        "call", "Anna", "about", "numbers", "quarter", "draft", "send", "notes", "idea", "✓", "next"};
    std::string text;
    unsigned state = static_cast<unsigned>(seed) * 2654435761u + 1;
    // Counts bytes, not characters ("Grüße" takes 7 in UTF-8), and adds whole words, so a text
    // ends up 800 to 809 bytes long.
    while (text.size() < 800) {
        state = state * 1664525u + 1013904223u;
        text += words[(state >> 16) % 20];
        text += (state >> 8) % 13 == 0 ? ".\n" : " ";
    }
    return text;
}

inline std::vector<InboxEntry> largeInbox()
{
    std::vector<InboxEntry> entries;
    const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1741942013));
    for (int i = 0; i < 500; ++i) {
        InboxEntry entry;
        entry.kind = InboxEntry::Kind::note;
        entry.pinned = true;
        // Newest first: the last of the 500 notes lies 499 * 97 minutes back, nearly 34 days.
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
            // No two outputs share a seed: note 0 uses 1 and 2, note 1 uses 8 and 9.
            output.text = paragraph(i * 7 + k + 1);
            output.date = entry.date + std::chrono::seconds(5 + k);
            output.model = "deepseek/deepseek-v4-flash";
            entry.outputs.push_back(std::move(output));
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace tamblor::bench
