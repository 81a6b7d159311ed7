/*
 * Checks how inbox entries are read from and written to JSON: missing keys get defaults, a
 * malformed value rejects the whole list, and written text is valid JSON in a fixed layout that
 * reads back equal, apart from bytes that are not valid UTF-8.
 */
#include "notes/InboxEntry.h"
#include "settings/IsoDate.h"
#include "support/Json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tamblor {
namespace {

TEST(InboxEntry, DecodesEntriesWithDefaultsForMissingKeys)
{
    // The first entry fills in its keys and adds an unknown one, which is ignored. The other two
    // leave out nearly everything but the date.
    const auto entries = InboxEntry::decodeList(R"([
        {"id": "0E4F7A52-6A43-4B3E-9C55-2B1C7A0F3D11", "date": "2026-03-01T09:00:00Z", "app": "Mail",
         "text": "call Anna", "pinned": false, "kind": "note", "title": "Anna", "language": "de",
         "outputs": [{"id": "9B1C0F52-6A43-4B3E-9C55-2B1C7A0F3D22", "actionKey": "refine", "label": "Refined",
                      "text": "Call Anna.", "date": "2026-03-01T09:01:00Z", "model": "m",
                      "parentID": "0E4F7A52-6A43-4B3E-9C55-2B1C7A0F3D11", "instruction": "shorter"}],
         "outputsOutdated": true, "unknown": [1, 2]},
        {"date": "2026-03-01T10:00:00Z", "pinned": true},
        {"date": "2026-03-01T11:00:00Z"}])");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].kind, InboxEntry::Kind::note);
    EXPECT_EQ(entries[0].title, "Anna");
    EXPECT_EQ(entries[0].language, "de");
    ASSERT_EQ(entries[0].outputs.size(), 1u);
    EXPECT_EQ(entries[0].outputs[0].instruction, "shorter");
    EXPECT_EQ(entries[0].outputs[0].parentID, entries[0].id);
    EXPECT_EQ(entries[0].outputs[0].date, IsoDate::parse("2026-03-01T09:01:00Z"));
    EXPECT_TRUE(entries[0].outputsOutdated);
    // A missing kind follows "pinned"; other missing keys take their defaults.
    EXPECT_EQ(entries[1].kind, InboxEntry::Kind::note);
    // Neither kind nor "pinned" is given here, so it is caught; the entry before it has "pinned":
    // true and becomes a note.
    EXPECT_EQ(entries[2].kind, InboxEntry::Kind::caught);
    // An entry without an id is given one rather than a null id.
    EXPECT_FALSE(entries[2].id.isNull());
    EXPECT_EQ(entries[2].language, "en");
    EXPECT_TRUE(entries[2].outputs.empty());
}

TEST(InboxEntry, AnythingMalformedMakesTheWholeFileUnreadable)
{
    // One defect each: an object instead of a list, no date, a date with a space and no zone, text
    // for a boolean, an unknown kind, a bad id, an output with only an id, and empty input.
    const char* cases[] = {
        R"({"entries": []})",
        R"([{"text": "no date"}])",
        R"([{"date": "2026-03-01 09:00:00"}])",
        R"([{"date": "2026-03-01T09:00:00Z", "pinned": "yes"}])",
        R"([{"date": "2026-03-01T09:00:00Z", "kind": "memo"}])",
        R"([{"date": "2026-03-01T09:00:00Z", "id": "not-a-uuid"}])",
        R"([{"date": "2026-03-01T09:00:00Z", "outputs": [{"id": "9B1C0F52-6A43-4B3E-9C55-2B1C7A0F3D22"}]}])",
        "",
    };
    for (const char* text : cases)
        EXPECT_THROW((void)InboxEntry::decodeList(text), JsonError) << text;
}

TEST(InboxEntry, EncodesThePrettyFormAndEscapesEveryString)
{
    InboxEntry entry;
    entry.id = QUuid("{0e4f7a52-6a43-4b3e-9c55-2b1c7a0f3d11}");
    entry.date = *IsoDate::parse("2026-03-01T09:00:00Z");
    // Mixes characters that JSON must escape with accented and four-byte ones. The two bytes after
    // "bad" are not valid UTF-8, and each comes back as its own U+FFFD.
    entry.text
        = std::string("quote \" backslash \\ slash / tab \t cr \r nl \n bell \x07 del \x7f caf\u00E9 \U0001F600 ")
        + "bad \xff\xc3 end";
    entry.title = "";
    NoteOutput output;
    output.id = QUuid("{9b1c0f52-6a43-4b3e-9c55-2b1c7a0f3d22}");
    output.date = entry.date;
    output.parentID = entry.id;
    entry.outputs = {output};
    // The default entry has no outputs, so the empty list is written and read back too.
    const std::vector<InboxEntry> entries{entry, InboxEntry{}};

    const std::string text = InboxEntry::encodeList(entries);
    // The standard two-space form, member for member.
    EXPECT_EQ(nlohmann::ordered_json::parse(text).dump(2) + "\n", text);
    EXPECT_EQ(InboxEntry::encodeList({}), "[]\n");

    const auto decoded = InboxEntry::decodeList(text);
    ASSERT_EQ(decoded.size(), 2u);
    EXPECT_EQ(decoded[0].text,
        "quote \" backslash \\ slash / tab \t cr \r nl \n bell \x07 del \x7f caf\u00E9 \U0001F600 bad "
        "\uFFFD\uFFFD end");
    EXPECT_EQ(decoded[0].title, "");
    EXPECT_EQ(decoded[0].outputs, entry.outputs);
    EXPECT_EQ(decoded[0].kind, InboxEntry::Kind::caught);
    EXPECT_EQ(decoded[1].outputs, std::vector<NoteOutput>{});
    // Ids are written in upper case without braces, although this one was given in lower case.
    EXPECT_NE(text.find("\"id\": \"0E4F7A52-6A43-4B3E-9C55-2B1C7A0F3D11\""), std::string::npos);
}

} // namespace
} // namespace tamblor
