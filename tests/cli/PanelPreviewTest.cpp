#include "cli/PanelPreview.h"

#include "panel/ViewTestSupport.h"
#include "settings/TestHome.h"

#include <gmock/gmock.h>

#include <QImage>

#include <cmath>
#include <fstream>

#include <sstream>

namespace tamblor::test {
namespace {

struct Expected {
    std::string name;
    int width;
    int height;
};

const std::vector<Expected> images = {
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

class PanelPreviewTest : public ::testing::Test {
protected:
    PanelPreviewTest() { ensureViewApplication(); }
    const testing::TestHome& home = testing::TestHome::get();
};

TEST_F(PanelPreviewTest, DrawsThePillsInOrderAtTwoPixelsPerPoint)
{
    const auto folder = home.root / "previews" / "deep";
    std::ostringstream out;
    EXPECT_EQ(PanelPreview::render(folder, out), 0);
    std::string expected;
    for (const auto& image : images)
        expected += (folder / image.name).string() + "\n";
    EXPECT_EQ(out.str(), expected);
    for (const auto& image : images) {
        const QImage file(QString::fromStdString((folder / image.name).string()));
        ASSERT_FALSE(file.isNull()) << image.name;
        EXPECT_EQ(file.width(), image.width * 2) << image.name;
        EXPECT_EQ(file.height(), image.height * 2) << image.name;
        // Not one flat colour: the pill is drawn on its background.
        const QRgb corner = file.pixel(0, file.height() - 1);
        bool varied = false;
        for (int y = 0; y < file.height() && !varied; y += 3)
            for (int x = 0; x < file.width() && !varied; x += 3)
                varied = file.pixel(x, y) != corner;
        EXPECT_TRUE(varied) << image.name;
    }
}

TEST_F(PanelPreviewTest, AFileThatCannotBeWrittenIsSaidSoAndEndsWithOne)
{
    const auto blocker = home.root / "not-a-folder";
    std::ofstream(blocker) << "a file";
    std::ostringstream out;
    EXPECT_EQ(PanelPreview::render(blocker, out), 1);
    std::istringstream lines(out.str());
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        EXPECT_THAT(line, ::testing::StartsWith("Couldn't write " + blocker.string() + "/pill-"));
    EXPECT_EQ(count, images.size());
}

TEST_F(PanelPreviewTest, LevelPatternStaysBetweenAQuarterAndThreeQuarters)
{
    EXPECT_FLOAT_EQ(PanelPreview::level(0), 0.25f);
    EXPECT_FLOAT_EQ(PanelPreview::level(1), static_cast<float>(std::abs(std::sin(0.9))) * 0.5f + 0.25f);
    for (int k = 0; k < 14; ++k) {
        EXPECT_GE(PanelPreview::level(k), 0.25f);
        EXPECT_LE(PanelPreview::level(k), 0.75f);
    }
}

} // namespace
} // namespace tamblor::test
