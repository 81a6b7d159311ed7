/*
 * These tests pin down how clipboard data offered by an X11 owner is chosen, decoded and turned
 * into pasteboard contents. The three tests follow the path of a paste: `wanted` picks which
 * targets to read and under which type to file them, `decode` turns the bytes of one target into
 * the stored string, and `contents` builds types, text, file URLs and items from the results under
 * a size limit.
 */
#include "platform/linux/X11ClipboardFormats.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tamblor {
namespace {

using namespace X11ClipboardFormats;
using ::testing::ElementsAre;
using Strings = std::vector<std::string>;

// UTF8_STRING wins over STRING and over a bare text/plain, even when STRING is offered earlier;
// STRING serves when no better text is there. Repeated targets yield one entry, and image/png
// offered before the text stays before it.
TEST(X11ClipboardFormatsTest, WhatIsReadOfTheTargetsAnOwnerOffers)
{
    struct Case {
        const char* owner;
        Strings targets;
        std::vector<Wanted> expected;
    };
    const Case cases[] = {
        {"xclip", {"TARGETS", "UTF8_STRING"}, {{"text/plain", "UTF8_STRING"}}},
        {"GTK text",
            {"TIMESTAMP", "TARGETS", "MULTIPLE", "SAVE_TARGETS", "STRING", "TEXT", "COMPOUND_TEXT", "UTF8_STRING",
                "text/plain;charset=utf-8", "text/plain"},
            {{"text/plain", "UTF8_STRING"}, {"text/plain;charset=utf-8", "text/plain;charset=utf-8"}}},
        {"Latin-1 only", {"TARGETS", "STRING", "TEXT"}, {{"text/plain", "STRING"}}},
        {"MIME text only", {"text/plain", "image/png"}, {{"text/plain", "text/plain"}, {"image/png", "image/png"}}},
        {"image with a caption", {"image/png", "UTF8_STRING", "image/png"},
            {{"image/png", "image/png"}, {"text/plain", "UTF8_STRING"}}},
        {"password manager", {"TARGETS", "x-kde-passwordManagerHint", "UTF8_STRING"},
            {{"x-kde-passwordManagerHint", "x-kde-passwordManagerHint"}, {"text/plain", "UTF8_STRING"}}},
        {"nothing readable", {"TARGETS", "TIMESTAMP"}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wanted(c.targets), c.expected) << c.owner;
}

TEST(X11ClipboardFormatsTest, Latin1BecomesUtf8AndOtherDataStaysAsSent)
{
    EXPECT_EQ(decode("STRING", "caf\xE9 \xA0!"), "caf\u00E9 \u00A0!");
    EXPECT_EQ(decode("UTF8_STRING", "caf\xC3\xA9"), "caf\u00E9");
    // The explicit length of 6 keeps the bytes after the embedded NUL, which a plain literal would
    // lose.
    EXPECT_EQ(decode("image/png", std::string("\x89PNG\0\xE9", 6)), std::string("\x89PNG\0\xE9", 6));
}

TEST(X11ClipboardFormatsTest, ContentsOfTextImagesAndFiles)
{
    // An empty value still lists its type but adds nothing to the item.
    const auto text = contents({{"text/plain", "words"}, {"text/html", "<b>words</b>"}, {"x-empty", ""}}, 100);
    EXPECT_THAT(text.types, ElementsAre("text/plain", "text/html", "x-empty"));
    EXPECT_EQ(text.string, "words");
    EXPECT_TRUE(text.fileUrls.empty());
    EXPECT_THAT(text.items, ElementsAre(PasteboardItem{{"text/plain", "words"}, {"text/html", "<b>words</b>"}}));

    const auto preferUtf8 = contents({{"text/plain", "plain"}, {"text/plain;charset=utf-8", "utf-8"}}, 100);
    EXPECT_EQ(preferUtf8.string, "utf-8");

    // 101 bytes is one over the limit of 100, so the type is listed without its data.
    const auto big = contents({{"image/png", std::string(101, 'x')}, {"text/plain", std::nullopt}}, 100);
    EXPECT_THAT(big.types, ElementsAre("image/png", "text/plain"));
    EXPECT_EQ(big.string, std::nullopt);
    EXPECT_TRUE(big.items.empty()) << "too big, and no data";

    // The comment, the https link and the blank line are skipped, and the last path needs no line
    // ending. Each file becomes its own item, and the second format adds no duplicates.
    const auto files = contents({{"text/uri-list",
                                     "# copied\r\nfile:///tmp/a%20b.txt\r\nhttps://x.org/\r\n\r\n"
                                     "file:///tmp/c.txt"},
                                    {"x-special/gnome-copied-files", "copy\nfile:///tmp/a%20b.txt"}},
        100);
    EXPECT_THAT(files.fileUrls, ElementsAre("file:///tmp/a%20b.txt", "file:///tmp/c.txt"));
    EXPECT_THAT(files.items,
        ElementsAre(PasteboardItem{{"text/uri-list", "file:///tmp/a%20b.txt\r\n"}},
            PasteboardItem{{"text/uri-list", "file:///tmp/c.txt\r\n"}}));

    EXPECT_EQ(contents({}, 100), PasteboardContents{});
}

} // namespace
} // namespace tamblor
