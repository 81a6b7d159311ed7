#pragma once

#include <QUuid>

#include <cstddef>
#include <optional>
#include <string>

namespace tamblor {

// What a kept recording is besides its audio, so that its retry does what its own job would have
// done: a dictation's or a note's (with the note it was to be added to), and for a dictation whose
// text went in only in part before typing stopped (the program quit), that text and how much of it
// went in. Kept with the recording on disk.
struct RecordingFacts {
    enum class Kind { dictation, note };

    // A text whose typing stopped part way.
    struct Typed {
        // The text as it was being typed (its line breaks as they went in).
        std::string text;
        // How many of its characters (code points) went in.
        std::size_t characters = 0;

        std::size_t total() const;
        // What a retry types: the text after those characters.
        std::string rest() const;
        // Typing `typing` stopped after `typed` of its characters: `typing` was the rest of `before`
        // (a retry's), or a whole text when there was none before.
        static Typed after(const std::optional<Typed>& before, const std::string& typing, std::size_t typed);

        bool operator==(const Typed&) const = default;
    };

    Kind kind = Kind::dictation;
    // A note's: the note open when the note key went down.
    std::optional<QUuid> appendTo;
    std::optional<Typed> typed;

    static RecordingFacts note(std::optional<QUuid> appendTo) { return {Kind::note, std::move(appendTo), {}}; }
    // Nothing but a dictation's recording: an earlier version's file says no more.
    bool isPlain() const { return kind == Kind::dictation && !typed; }

    bool operator==(const RecordingFacts&) const = default;
};

} // namespace tamblor
