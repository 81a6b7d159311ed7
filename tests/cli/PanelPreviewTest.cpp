/*
 * Renders the panel's pages, notes windows and pills to PNG files and checks the files, the
 * printed list, the exit code and the untouched settings folder. expectedImages builds the list of
 * names and sizes that the drawing test compares with the render's output, order included, and the
 * unwritable-folder test takes its line count from the same list. The label test hands render a
 * callback and passes the views it gets to cutTexts, which measures the texts in the live widgets
 * rather than in the pictures.
 */
#include "cli/PanelPreview.h"

#include "panel/ViewTestSupport.h"
#include "panel/kit/MenuPicker.h"
#include "panel/kit/TextLabel.h"
#include "settings/TestHome.h"

#include <gmock/gmock.h>

#include <QImage>
#include <QLabel>
#include <QRegularExpression>

#include <cmath>
#include <fstream>
#include <map>
#include <optional>
#include <set>

#include <sstream>

namespace tamblor::test {
namespace {

// Width and height are in layout pixels; the files hold twice as many each way, so 220 by 44 is a
// PNG of 440 by 88.
struct Expected {
    std::string name;
    int width;
    int height;
};

const std::vector<Expected> pills = {
    {"pill-hold-short.png", 220, 44},
    {"pill-hold-long.png", 220, 44},
    {"pill-hold-near-limit.png", 220, 44},
    {"pill-handsfree.png", 220, 44},
    {"pill-note-hold-long.png", 220, 44},
    {"pill-live.png", 420, 44},
    {"pill-live-handsfree.png", 420, 44},
    {"pill-translated.png", 380, 112},
    {"pill-polished.png", 380, 112},
    {"pill-notch-listening.png", 700, 108},
    {"pill-notch-handsfree.png", 700, 108},
    {"pill-notch-live.png", 700, 112},
    {"pill-notch-transcribing.png", 700, 108},
    {"pill-notch-copied.png", 700, 108},
    {"pill-notch-copied-classic.png", 700, 76},
    {"pill-notch-compare.png", 700, 180},
};

// The pages in drawing order with their full heights (none: the popover's 560).
const std::vector<std::pair<std::string, std::optional<int>>> pages = {
    {"home", 1500},
    {"words", 900},
    {"settings", 3800},
    {"models", std::nullopt},
    {"appstyles", std::nullopt},
    {"notes", std::nullopt},
    {"note", 900},
    {"editguide", 1700},
    {"history", std::nullopt},
};

// The order counts, because the drawing test compares the printed paths as one string: the light
// images, then the dark ones, then the pills. Plain mode gives 2 × (9 pages + 1 notes window) + 16
// pills = 36, website mode 2 × (9 × 2 + 3) + 16 = 58.
std::vector<Expected> expectedImages(bool website)
{
    std::vector<Expected> result;
    for (const std::string word : {"light", "dark"}) {
        for (const auto& [page, full] : pages) {
            if (website)
                result.push_back({"panel-" + page + "-" + word + ".png", 360, 560});
            // In website mode a page has two files, such as panel-home-light.png at 560 high and
            // panel-home-full-light.png at 1500. Plain mode has no "-full" name: its
            // panel-home-light.png is itself the 1500 high one.
            result.push_back(
                {"panel-" + page + (website ? "-full" : "") + "-" + word + ".png", 360, full.value_or(560)});
        }
        result.push_back({"notes-window-" + word + ".png", 980, 640});
        if (website) {
            result.push_back({"notes-window-structured-" + word + ".png", 980, 640});
            result.push_back({"notes-window-todo-" + word + ".png", 980, 640});
        }
    }
    result.insert(result.end(), pills.begin(), pills.end());
    return result;
}

// Every file under a folder with its bytes.
std::map<std::filesystem::path, std::string> contents(const std::filesystem::path& folder)
{
    // Keyed by path, so comparing two of these maps shows a file that was added or removed as well
    // as one whose bytes changed.
    std::map<std::filesystem::path, std::string> result;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        result[entry.path()] = std::string(std::istreambuf_iterator<char>(file), {});
    }
    return result;
}

bool oneColour(const QImage& image)
{
    // The image must not be null. Only every third pixel each way is sampled, so this tells a
    // blank picture from a drawn one but can miss a detail thinner than three pixels.
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            if (image.pixel(x, y) != first)
                return false;
    return true;
}

class PanelPreviewTest : public ::testing::TestWithParam<bool> {
protected:
    PanelPreviewTest() { ensureViewApplication(); }
    const testing::TestHome& home = testing::TestHome::get();
};

// The user's own stores sit in the settings folder; the render reads the catalogue cache and leaves
// every byte as it was.
TEST_P(PanelPreviewTest, DrawsEveryPageInBothAppearancesThenThePillsAndTouchesNoSettings)
{
    const bool website = GetParam();
    home.reset();
    const std::string catalogue
        = R"({"data":[{"id":"meta-llama/llama-3.3-70b-instruct","name":"Meta: Llama 3.3 70B",)"
          R"("pricing":{"prompt":"0.0000001","completion":"0.0000003"},"context_length":131072}]})";
    std::ofstream(home.config / "openrouter-models.json") << catalogue;
    std::ofstream(home.config / "history.json")
        << R"([{"id":"7C4D2B55-0F8E-4B53-9D0A-1C2B3A4D5E6F",)"
        << R"("date":"2026-01-02T03:04:05Z","text":"mine","app":"","appID":""}])";
    std::ofstream(home.config / "inbox.json") << "[]";
    std::ofstream(home.config / "dictionary.json") << R"({"words":["Mine"]})";
    // Each stream above is a temporary that closes at the end of its statement, so the seed files
    // are complete when they are read here.
    const auto before = contents(home.config);

    const auto folder = home.root / (website ? "website" : "previews") / "deep";
    std::ostringstream out;
    EXPECT_EQ(PanelPreview::render(folder, out, website), 0);

    const auto images = expectedImages(website);
    EXPECT_EQ(images.size(), website ? 58U : 36U);
    std::string expected;
    for (const auto& image : images)
        expected += (folder / image.name).string() + "\n";
    EXPECT_EQ(out.str(), expected);
    for (const auto& image : images) {
        const QImage file(QString::fromStdString((folder / image.name).string()));
        ASSERT_FALSE(file.isNull()) << image.name;
        EXPECT_EQ(file.width(), image.width * 2) << image.name;
        EXPECT_EQ(file.height(), image.height * 2) << image.name;
        EXPECT_FALSE(oneColour(file)) << image.name;
        // Pills and dark images give npos and skip the comparison. A missing dark file would load
        // as a null image and count as different; its own turn in this loop catches that.
        const auto light = image.name.find("-light.png");
        if (light != std::string::npos) {
            const auto dark = image.name.substr(0, light) + "-dark.png";
            EXPECT_NE(file, QImage(QString::fromStdString((folder / dark).string()))) << image.name;
        }
    }
    EXPECT_EQ(contents(home.config), before);
}

INSTANTIATE_TEST_SUITE_P(Modes,
    PanelPreviewTest,
    ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "website" : "plain"; });

// Labels that show the start of a longer text, cut on purpose: the whole opens with a click (the
// latest note, an earlier dictation, a note button's instruction in its edit form).
const std::set<QString> excerpts
    = {QStringLiteral("latestPreview"), QStringLiteral("earlierText"), QStringLiteral("customActionRowInstruction")};

// What a text widget of a view shows less than whole: "file: name 'text' (why)".
std::vector<std::string> cutTexts(const std::string& file, QWidget& view)
{
    std::vector<std::string> cut;
    const auto report = [&](const QWidget& widget, const QString& text, const std::string& why) {
        cut.push_back(file + ": " + widget.objectName().toStdString() + " '" + text.toStdString() + "' (" + why + ")");
    };
    for (QWidget* widget : view.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&view) || excerpts.contains(widget->objectName()))
            continue;
        // QRect::right() is left + width - 1, so right() >= view.width() below means at least one
        // pixel outside: in a 360 wide view a label at 300 may be 60 wide (right 359) but not 61.
        const QRect onView(widget->mapTo(&view, QPoint(0, 0)), widget->size());
        if (auto* picker = qobject_cast<MenuPicker*>(widget)) {
            const QString title = picker->accessibleDescription();
            const bool narrow = picker->sizeHint().width() > picker->width();
            // A picker narrower than its size hint still passes if it can wrap its title and is
            // tall enough for that at its present width.
            if (narrow && (!picker->hasHeightForWidth() || picker->heightForWidth(picker->width()) > picker->height()))
                report(*picker, title, "narrower than its title");
            else if (onView.right() >= view.width())
                report(*picker, title, "past the view's edge");
            continue;
        }
        auto* label = qobject_cast<QLabel*>(widget);
        // Rich text is left out because its markup would be measured as if it were shown.
        if (!label || label->text().isEmpty() || label->textFormat() == Qt::RichText)
            continue;
        const QString text = label->text();
        const auto* own = qobject_cast<TextLabel*>(label);
        const QRect room = label->contentsRect();
        const QFontMetrics metrics(label->font());
        if (label->wordWrap()) {
            if (label->heightForWidth(label->width()) > label->height() + 1)
                report(*label, text, "too low for its lines");
            // Wrapping between words leaves a single long word running out at the side, unless the
            // label may also break inside words.
            if (!own || !own->wrapsAnywhere()) {
                for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
                    if (metrics.horizontalAdvance(word) > room.width() + 1)
                        report(*label, text, "a word wider than the label");
            }
        } else {
            const QStringList lines = text.split(QLatin1Char('\n'));
            for (const QString& line : lines)
                if (metrics.horizontalAdvance(line) > room.width() + 1)
                    report(*label, text, "wider than the label");
            // Line spacing includes the leading, which the last line doesn't need, so the leading
            // is added to the room. With a spacing of 18 and a leading of 2, two lines take 36 and
            // still pass in a room of 33 (33 + 2 + 1 pixel of slack).
            if (metrics.lineSpacing() * lines.size() > room.height() + metrics.leading() + 1)
                report(*label, text, "lower than its lines");
        }
        if (onView.left() < 0 || onView.right() >= view.width())
            report(*label, text, "past the view's edge");
    }
    return cut;
}

// The panel cut its settings' values ("Notes model — deepseek/deepseek-v…", "Include what you copy
// — AI and cod…"): on every page drawn, in both appearances and both modes, each label and
// picker shows its whole text.
TEST_P(PanelPreviewTest, NoPageCutsALabel)
{
    const bool website = GetParam();
    home.reset();
    std::ofstream(home.config / "openrouter-models.json")
        << R"({"data":[{"id":"meta-llama/llama-3.3-70b-instruct","name":"Meta: Llama 3.3 70B",)"
        << R"("pricing":{"prompt":"0.0000001","completion":"0.0000003"},"context_length":131072}]})";
    std::vector<std::string> cut;
    std::size_t views = 0;
    std::ostringstream out;
    EXPECT_EQ(PanelPreview::render(home.root / "cut", out, website,
                  [&](const std::string& file, QWidget& view) {
                      ++views;
                      const auto more = cutTexts(file, view);
                      cut.insert(cut.end(), more.begin(), more.end());
                  }),
        0);
    // The callback gets the panel and notes window views but not the 16 pills: 58 - 16 = 42 and 36
    // - 16 = 20. Without this count, a render that never called back would pass with an empty
    // list.
    EXPECT_EQ(views, website ? 42U : 20U);
    EXPECT_THAT(cut, ::testing::IsEmpty());
}

TEST(PanelPreviewModeTest, OnlyExactlyOneAsksForWebsiteMode)
{
    for (const auto& [value, website] : std::vector<std::pair<const char*, bool>>{
             {nullptr, false}, {"", false}, {"true", false}, {"01", false}, {"1 ", false}, {"1", true}})
        EXPECT_EQ(PanelPreview::isWebsiteValue(value), website) << (value ? value : "unset");
}

// A regular file stands where the folder should be, so no path below it can be opened. The render
// has to go on after the first failure: it prints one line for each of the 36 plain images and
// returns 1.
TEST(PanelPreviewWriteTest, AFileThatCannotBeWrittenIsSaidSoAndEndsWithOne)
{
    ensureViewApplication();
    const auto& home = testing::TestHome::get();
    const auto blocker = home.root / "not-a-folder";
    std::ofstream(blocker) << "a file";
    std::ostringstream out;
    EXPECT_EQ(PanelPreview::render(blocker, out, false), 1);
    std::istringstream lines(out.str());
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        EXPECT_THAT(line, ::testing::StartsWith("Couldn't write " + blocker.string() + "/"));
    EXPECT_EQ(count, expectedImages(false).size());
}

TEST(PanelPreviewLevelTest, LevelPatternStaysBetweenAQuarterAndThreeQuarters)
{
    EXPECT_FLOAT_EQ(PanelPreview::level(0), 0.25f);
    // The sine of 0.9 is about 0.783, so level(1) is about 0.642. An absolute sine lies between 0
    // and 1; halved and raised by 0.25 it stays within the 0.25 to 0.75 checked below.
    EXPECT_FLOAT_EQ(PanelPreview::level(1), static_cast<float>(std::abs(std::sin(0.9))) * 0.5f + 0.25f);
    for (int k = 0; k < 14; ++k) {
        EXPECT_GE(PanelPreview::level(k), 0.25f);
        EXPECT_LE(PanelPreview::level(k), 0.75f);
    }
}

} // namespace
} // namespace tamblor::test
