// What each phase shows, as laid-out data: texts, symbols, colours and rectangles.
#include "PillTestSupport.h"

#include "pill/Bars.h"
#include "pill/CompareCard.h"
#include "pill/Icons.h"
#include "pill/PillPlacement.h"
#include "pill/PillStyle.h"
#include "pill/PillView.h"

#include <gtest/gtest.h>

namespace tamblor {
namespace {

// Lays the pill out without painting it: a test sets fields on a PillModel, asks for the layout
// and compares its texts, symbols, colours and rectangles. The helpers go through layout(), which
// takes the canvas size from the model and uses settled motion, so no result depends on a running
// animation. items() filters the layout by item type, and texts() and symbols() reduce that to
// strings. Googletest builds a new fixture for each test, so a model change lasts to the end of
// its own test body, and later steps there build on the flags set earlier.
class PillViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::ensurePillApplication(); }

    PillLayout layout() const
    {
        const PillModel::Size size = PillPlacement::pillSize(model);
        return PillView(model, Icons::builtIn()).layout(QSizeF(size.width, size.height), PillMotion::settled(model));
    }

    // Keeps layout order, group by group, which the front(), back() and index lookups in the tests
    // rely on. The result holds copies taken from a fresh layout, so a call made before a model
    // change does not follow that change.
    template <typename T>
    std::vector<T> items() const
    {
        std::vector<T> out;
        // Binding the loop to the groups member keeps the temporary layout alive until the loop
        // ends; going through a function that returned a reference would not.
        for (const auto& group : layout().groups) {
            for (const auto& item : group.items) {
                if (const auto* found = std::get_if<T>(&item))
                    out.push_back(*found);
            }
        }
        return out;
    }

    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const auto& text : items<PillLayout::Text>())
            out.push_back(text.text.toStdString());
        return out;
    }

    std::vector<std::string> symbols() const
    {
        std::vector<std::string> out;
        for (const auto& symbol : items<PillLayout::Symbol>())
            out.push_back(symbol.name);
        return out;
    }

    PillModel model;
};

using Strings = std::vector<std::string>;

TEST_F(PillViewTest, RecordingRowShowsListeningThenTheTime)
{
    struct Row {
        RecordingMode mode;
        double elapsed;
        std::string text;
        std::string symbol;
    };
    // A held key shows the word until 10 seconds, hands-free shows the time from the start.
    // Fractions are dropped, not rounded: 75.9 is 75 whole seconds, so 1:15 and not 1:16.
    const Row rows[] = {
        {RecordingMode::hold, 9.9, "Listening", "mic.fill"},
        {RecordingMode::hold, 10.0, "0:10", "mic.fill"},
        {RecordingMode::hold, 75.9, "1:15", "mic.fill"},
        {RecordingMode::hold, 600, "10:00", "mic.fill"},
        {RecordingMode::handsFree, 0, "0:00", "lock.fill"},
    };
    for (const Row& row : rows) {
        model.setPhase(PillModel::Listening{row.mode});
        model.setElapsed(row.elapsed);
        EXPECT_EQ(texts(), Strings{row.text}) << row.elapsed;
        EXPECT_EQ(symbols(), Strings{row.symbol});
        // A running time needs digits of equal width, or the text would shift as it counts; the
        // plain word does not ask for them.
        EXPECT_EQ(items<PillLayout::Text>().front().tabularDigits, row.text != "Listening");
    }
}

TEST_F(PillViewTest, TheTimeTurnsOrangeInTheLastThirtySeconds)
{
    model.setPhase(PillModel::Listening{RecordingMode::handsFree});
    model.setLimit(300);
    // With a limit of 300, 270 leaves exactly 30 seconds and keeps the soft colour; 271 leaves 29
    // and turns orange.
    model.setElapsed(270);
    EXPECT_EQ(items<PillLayout::Text>().front().color, PillStyle::soft(model));
    model.setElapsed(271);
    EXPECT_EQ(items<PillLayout::Text>().front().color, PillStyle::orange());
}

TEST_F(PillViewTest, MutedWinsOverNoteWhichWinsOverEdit)
{
    // All three flags are set together, then cleared from the strongest down, so each step
    // uncovers the next one in rank.
    model.setPhase(PillModel::Listening{RecordingMode::hold});
    model.setIsNote(true);
    model.setIsEdit(true);
    model.setIsMuted(true);
    EXPECT_EQ(symbols(), Strings{"mic.slash.fill"});
    EXPECT_EQ(texts(), Strings{"Muted"});
    // rgb() leaves the alpha out, so the bars may be translucent and still count as grey.
    EXPECT_EQ(items<PillLayout::Capsule>().front().color.rgb(), PillStyle::grey().rgb());
    model.setIsMuted(false);
    EXPECT_EQ(symbols(), Strings{"note.text"});
    EXPECT_EQ(texts(), Strings{"Note"});
    model.setIsAppending(true);
    EXPECT_EQ(texts(), Strings{"Adding to note"});
    model.setElapsed(12);
    EXPECT_EQ(texts(), Strings{"Adding \u00b7 0:12"});
    // The appending flag is still set here, yet the edit caption ignores it.
    model.setIsNote(false);
    EXPECT_EQ(symbols(), Strings{"pencil"});
    EXPECT_EQ(texts(), Strings{"Edit \u00b7 0:12"});
    model.setElapsed(3);
    EXPECT_EQ(texts(), Strings{"Edit selection"});
    model.setIsMuted(true);
    // Hands-free adds the time even at 3 seconds, where the held recording above left it out.
    model.setPhase(PillModel::Listening{RecordingMode::handsFree});
    EXPECT_EQ(texts(), Strings{"Muted \u00b7 0:03"});
}

TEST_F(PillViewTest, TranscribingCaptions)
{
    struct Row {
        bool isNote;
        bool isEdit;
        std::optional<std::string> detail;
        std::string caption;
        std::string symbol;
    };
    const Row rows[] = {
        {false, false, std::nullopt, "Transcribing", "mic.fill"},
        {true, false, std::nullopt, "Saving note", "note.text"},
        {false, true, std::nullopt, "Editing\u2026", "pencil"},
        {false, true, "make it formal", "Editing: make it formal", "pencil"},
        // The detail shows only for an edit.
        {true, false, "make it formal", "Saving note", "note.text"},
    };
    // The phase is set once: the captions follow the flags at the next layout, without another
    // setPhase().
    model.setPhase(PillModel::Transcribing{});
    for (const Row& row : rows) {
        model.setIsNote(row.isNote);
        model.setIsEdit(row.isEdit);
        model.setDetail(row.detail);
        EXPECT_EQ(texts(), Strings{row.caption});
        EXPECT_EQ(symbols(), Strings{row.symbol});
        EXPECT_EQ(items<PillLayout::Capsule>().size(), 14u); // the thinking bars
    }
    // A long detail is cut at 200 points.
    model.setIsNote(false);
    model.setIsEdit(true);
    // One unbroken word offers no space to break at, so the cut has to fall inside it. The extra
    // half point in the width check allows for rounding.
    model.setDetail(std::string(200, 'x'));
    const auto text = items<PillLayout::Text>().front();
    EXPECT_LE(text.width, 200.5);
    EXPECT_TRUE(text.text.endsWith(QChar(0x2026)));
    // The send badge while Return will follow.
    EXPECT_EQ(symbols(), Strings{"pencil"});
    model.setSendArmed(true);
    EXPECT_EQ(symbols(), (Strings{"pencil", "return"}));
}

// A dictation whose text waits for another window to let go of the keyboard, or for the release
// of the program's own key, says so, whatever kind of recording it came from.
TEST_F(PillViewTest, ATextWaitingForTheKeyboardSaysSo)
{
    // The note flag would otherwise give "Saving note"; the waiting caption has to win over it.
    for (const bool isNote : {false, true}) {
        model.setIsNote(isNote);
        model.setPhase(PillModel::Transcribing{true, ""});
        EXPECT_EQ(texts(), Strings{"Waiting for keyboard"});
        EXPECT_EQ(items<PillLayout::Capsule>().size(), 14u);
        model.setPhase(PillModel::Transcribing{false, "Right Alt"});
        EXPECT_EQ(texts(), Strings{"Waiting for Right Alt"});
    }
}

TEST_F(PillViewTest, MessagesAndNotices)
{
    model.setPhase(PillModel::Message{"No speech heard", true});
    EXPECT_EQ(symbols(), Strings{"exclamationmark.triangle.fill"});
    EXPECT_EQ(items<PillLayout::Symbol>().front().color, PillStyle::orange());
    EXPECT_EQ(texts(), Strings{"No speech heard"});
    model.setPhase(PillModel::Message{"Cancelled", false});
    EXPECT_EQ(symbols(), Strings{"xmark.circle.fill"});
    model.setPhase(PillModel::Notice{"Saved to Inbox", "tray.and.arrow.down.fill"});
    EXPECT_EQ(symbols(), Strings{"tray.and.arrow.down.fill"});
    EXPECT_EQ(items<PillLayout::Symbol>().front().color, PillStyle::green());
    // A text too long for the widest pill is cut at the end and stays inside it.
    model.setPhase(PillModel::Message{std::string(300, 'w'), false});
    // The canvas grows to the maximum width exactly, while the surface drawn in it may be
    // narrower.
    const PillLayout laid = layout();
    EXPECT_EQ(laid.window.width(), PillPlacement::messageMaxWidth);
    EXPECT_LE(laid.surface->rect.width(), PillPlacement::messageMaxWidth);
    EXPECT_TRUE(items<PillLayout::Text>().front().text.endsWith(QChar(0x2026)));
}

// "Downloading the English speech model…" lost its end in the 260-point pill: a message or notice
// widens the pill to its text, and a short one keeps the usual size.
TEST_F(PillViewTest, AMessageWidensThePillToShowItsTextWhole)
{
    const struct {
        PillModel::Phase phase;
        std::string text;
    } rows[] = {
        {PillModel::Message{"Speech model not downloaded · retry from menu", true},
            "Speech model not downloaded · retry from menu"},
        {PillModel::Notice{"Downloading the English speech model\u2026", "arrow.down.circle.fill"},
            "Downloading the English speech model\u2026"},
    };
    for (const auto& row : rows) {
        model.setPhase(row.phase);
        const PillLayout laid = layout();
        EXPECT_GT(laid.window.width(), PillPlacement::rowSize.width) << row.text;
        // Compares the whole string because the second text ends in an ellipsis of its own, so
        // looking for one would not tell a cut text from a full one.
        EXPECT_EQ(texts(), Strings{row.text});
        EXPECT_GE(laid.surface->rect.left(), 4) << row.text;
        EXPECT_LE(laid.surface->rect.right(), laid.window.width() - 4) << row.text;
    }
    model.setPhase(PillModel::Message{"Cancelled", false});
    EXPECT_EQ(layout().window.width(), PillPlacement::rowSize.width);
}

TEST_F(PillViewTest, LiveWordsShowTheLastNineTheNewestApart)
{
    model.setPhase(PillModel::Listening{RecordingMode::hold});
    std::vector<std::string> words;
    for (int i = 1; i <= 11; ++i)
        words.push_back("w" + std::to_string(i));
    model.setLiveWords(words);
    // Of 11 words the last nine are w3 to w11: eight joined and the newest apart. The joined run
    // carries the space before w11 here; with the chip below it has none. The extra parentheses
    // keep the macro from splitting the braces at their comma.
    EXPECT_EQ(texts(), (Strings{"w3 w4 w5 w6 w7 w8 w9 w10 ", "w11"}));
    EXPECT_EQ(items<PillLayout::Text>().back().color, PillStyle::newWord());
    // The live window is 420 by 44, so the surface leaves 4 points free at each side and 5 above
    // and below.
    EXPECT_EQ(layout().surface->rect.size(), QSizeF(412, 34));

    // A single word is the newest one, so no empty item for earlier words may appear.
    model.setLiveWords({"only"});
    EXPECT_EQ(texts(), Strings{"only"});

    // With glass effects the newest word is a chip and the earlier words keep the text colour.
    model.hasGlassEffects = true;
    model.setLook("glass");
    model.setLiveWords(words);
    EXPECT_EQ(texts(), (Strings{"w3 w4 w5 w6 w7 w8 w9 w10", "w11"}));
    EXPECT_EQ(items<PillLayout::Fill>().front().color, PillStyle::newWord());
    EXPECT_EQ(items<PillLayout::Text>().front().color, QColor(Qt::white));
    EXPECT_EQ(items<PillLayout::Text>().back().color, QColor(Qt::black));
    model.setLook("clear");
    EXPECT_EQ(items<PillLayout::Text>().front().color, PillStyle::primaryLabel());
}

TEST_F(PillViewTest, LiveCaptionKeepsTheNewestWordsWhenCut)
{
    model.setPhase(PillModel::Listening{RecordingMode::handsFree});
    model.setElapsed(42);
    model.setCopiedCount(2);
    // Exactly nine words, so the word count drops none and any cut comes from lack of width. It is
    // made at the front, since the newest words matter most.
    model.setLiveWords({"extraordinarily", "long", "words", "keep", "coming", "without", "any", "pause", "whatsoever"});
    const auto shown = texts();
    ASSERT_EQ(shown.size(), 4u); // earlier words, newest, badge, time
    EXPECT_TRUE(QString::fromStdString(shown[0]).startsWith(QChar(0x2026)));
    EXPECT_EQ(shown[1], "whatsoever");
    EXPECT_EQ(shown[2], "2 copied");
    EXPECT_EQ(shown[3], "0:42");
    // The row keeps its fixed frame and the pieces do not overlap.
    const auto text = items<PillLayout::Text>();
    EXPECT_LE(text[0].baseline.x() + text[0].width, text[1].baseline.x() + 0.5);
    EXPECT_LE(text[1].baseline.x() + text[1].width, text[2].baseline.x());
    // The time ends at least 14 points inside the surface's right edge, with half a point for
    // rounding.
    EXPECT_LE(text[3].baseline.x() + text[3].width, layout().surface->rect.right() - 14 + 0.5);
}

TEST_F(PillViewTest, LevelBars)
{
    EXPECT_EQ(Bars::barHeight(0), 3);
    EXPECT_EQ(Bars::barHeight(1), 18);
    EXPECT_EQ(Bars::barHeight(2), 18); // out-of-range levels stay in the row
    // Both widths fit 4.5 points per bar less one gap of 2: 14 * 4.5 - 2 = 61 and 6 * 4.5 - 2 =
    // 25.
    EXPECT_EQ((Bars{std::vector<float>(14), Qt::red, false}.width()), 61);
    EXPECT_EQ((Bars{std::vector<float>(6), Qt::red, false}.width()), 25);
    const auto wave = ThinkingBars{14, Qt::white}.levels(1.7);
    for (std::size_t i = 0; i < wave.size(); ++i) {
        EXPECT_GE(wave[i], 0.12f - 1e-6f);
        EXPECT_LE(wave[i], 0.42f + 1e-6f);
        // The sine is moved from -1..1 to 0..1, then scaled to 0.12..0.42, and each bar lags the
        // one before by 0.55 radians. Bar 0 has phase 3.2 * 1.7 = 5.44, a sine of about -0.75 and
        // so a level of about 0.158.
        EXPECT_FLOAT_EQ(wave[i], float((std::sin(3.2 * 1.7 - 0.55 * double(i)) * 0.5 + 0.5) * 0.3 + 0.12));
    }
}

TEST_F(PillViewTest, CompareCard)
{
    // Runs of blanks, line breaks and the Unicode line separator become one space, and blanks at
    // both ends go.
    EXPECT_EQ(CompareCard::oneLine("  one\n\ttwo \r\n three\u2028four  \t"), "one two three four");
    EXPECT_EQ(CompareCard::oneLine(" \n "), "");
    model.setPhase(PillModel::Compare{"Edited", "pencil", "first line\nsecond line\nthird line", "After"});
    EXPECT_EQ(texts(), (Strings{"Edited", "first line second line third line", "After"}));
    const std::string longText(600, 'a');
    // The long before text must stop at two lines, so the second one, shown[2], carries the
    // ellipsis.
    model.setPhase(PillModel::Compare{"Edited", "pencil", "word " + longText, "After"});
    const auto shown = texts();
    ASSERT_EQ(shown.size(), 4u); // title, two lines before, after
    EXPECT_TRUE(QString::fromStdString(shown[2]).endsWith(QChar(0x2026)));
    const PillLayout card = layout();
    EXPECT_EQ(card.surface->shape, PillLayout::Shape::card);
    EXPECT_EQ(card.surface->rect.width(), 376);
    EXPECT_LE(card.surface->rect.height(), 112);
}

TEST_F(PillViewTest, InTheNotchRowsDrawNoSurfaceOfTheirOwn)
{
    model.setPhase(PillModel::Listening{RecordingMode::hold});
    model.setNotch(NotchGeometry{720, 200, 32});
    model.setNotchShape({296, 72});
    // The canvas is passed in directly, at the 444 by 144 the controller uses in the notch. The
    // backdrop is centred in it: (444 - 296) / 2 = 74.
    const PillLayout laid = PillView(model, Icons::builtIn()).layout(QSizeF(444, 144), PillMotion::settled(model));
    EXPECT_EQ(laid.surface->look, "none");
    ASSERT_TRUE(laid.backdrop);
    EXPECT_EQ(laid.backdrop->rect, QRectF(74, 0, 296, 72));
    EXPECT_EQ(laid.backdrop->opacity, 1);
    // The row sits below the notch.
    EXPECT_NEAR(laid.surface->rect.center().y(), 32 + 20, 0.01);
    // Hiding keeps the backdrop in the layout at opacity 0, so that it can fade; the dereference
    // below depends on it being there.
    model.setPhase(PillModel::Hidden{});
    EXPECT_EQ(
        PillView(model, Icons::builtIn()).layout(QSizeF(444, 144), PillMotion::settled(model)).backdrop->opacity, 0);
}

TEST_F(PillViewTest, UnmappedSymbolsFallBack)
{
    // An entry is a symbol name and a file name. The comment line and the line with more words
    // give no entry, which is why has("bad") is false.
    Icons icons("mic.fill mic\nquestionmark.circle circle-question-mark\n# a comment\nbad line with three\n");
    EXPECT_EQ(icons.fileFor("mic.fill"), "mic");
    // An unknown symbol gets the file that the table lists for questionmark.circle.
    EXPECT_EQ(icons.fileFor("no.such.symbol"), "circle-question-mark");
    EXPECT_FALSE(icons.has("bad"));
    EXPECT_EQ(Icons::builtIn().fileFor("return"), "corner-down-left");
}

} // namespace
} // namespace tamblor
