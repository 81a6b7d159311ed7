// What a kept recording is, as the description beside it says: written for the recordings that are
// more than a dictation's, read back the same, and refused when it is anything else.
#include "app/KeptRecordingFiles.h"

#include "support/Error.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace tamblor;

namespace {

TEST(KeptRecordingFilesTest, ADescriptionReadsBackAsWritten)
{
    const QUuid note = QUuid::fromString(QStringLiteral("6F1C2D0E-AAAA-4BBB-8CCC-1234567890AB"));
    struct Row {
        const char* name;
        RecordingFacts facts;
    };
    for (const Row& row : {
             Row{"a note for a new note", RecordingFacts::note(std::nullopt)},
             Row{"a note for the note that was open", RecordingFacts::note(note)},
             Row{"a dictation typed in part, line breaks and characters beyond the keyboard's among it",
                 {RecordingFacts::Kind::dictation, std::nullopt,
                     RecordingFacts::Typed{"Grüße, \"quoted\"\nand 🎉 more", 9}}},
             Row{"typed up to its end but one",
                 {RecordingFacts::Kind::dictation, std::nullopt, RecordingFacts::Typed{"ab", 1}}},
         }) {
        SCOPED_TRACE(row.name);
        const std::optional<std::string> text = KeptRecordingFiles::encode(row.facts);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(KeptRecordingFiles::decodeFacts(*text), row.facts) << *text;
    }
    // A dictation's plain recording has none, as those of earlier versions: read as a dictation's.
    EXPECT_FALSE(KeptRecordingFiles::encode({}).has_value());
    EXPECT_EQ(KeptRecordingFiles::decodeFacts("{}"), RecordingFacts{});
    // Members it doesn't know (a later version's) are passed over.
    EXPECT_EQ(KeptRecordingFiles::decodeFacts(R"({"kind": "note", "mood": "calm"})"), RecordingFacts::note({}));
    EXPECT_EQ(KeptRecordingFiles::factsName("kept-recording-0000000000000001-2.wav"),
        "kept-recording-0000000000000001-2.json");
    EXPECT_TRUE(KeptRecordingFiles::isFacts("kept-recording-0000000000000001-2.json"));
    EXPECT_FALSE(KeptRecordingFiles::isFacts("kept-recording.json")) << "the earliest name never had one";
}

TEST(KeptRecordingFilesTest, AnythingElseIsRefused)
{
    struct Row {
        const char* text;
        const char* reason;
    };
    for (const Row& row : {
             Row{"", "not a description of this program"},
             Row{"[1, 2]", "not a description of this program"},
             Row{R"({"kind": "edit"})", "no kind of recording of this program"},
             Row{R"({"kind": 1})", "no kind of recording of this program"},
             Row{R"({"kind": "note", "appendTo": "shopping"})", "\"appendTo\" names no note"},
             Row{R"({"text": "one two"})", "a typed part needs both \"text\" and \"typed\""},
             Row{R"({"typed": 3})", "a typed part needs both \"text\" and \"typed\""},
             Row{R"({"text": "one two", "typed": 8})", "more typed than the text holds"},
             Row{R"({"text": "one two", "typed": -1})", "\"typed\" is no count of characters"},
             Row{R"({"text": 7, "typed": 1})", "\"text\" is no text"},
         }) {
        SCOPED_TRACE(row.text);
        try {
            static_cast<void>(KeptRecordingFiles::decodeFacts(row.text));
            ADD_FAILURE() << "read";
        } catch (const Error& refusal) {
            EXPECT_EQ(refusal.description(), row.reason);
        }
    }
}

} // namespace
