/*
 * Runs the pill demo through the command line on a simulated screen and checks the printed labels,
 * the file names and the pixels of the pictures. The fixture plugs PillDemo::run into the command
 * with its own output, scheduler and screens, and the labels it holds are the expected output in
 * scenario order. The snapshot and file name helpers are also called directly.
 */
#include "cli/CliFixture.h"
#include "cli/PillDemo.h"

#include "panel/ViewTestSupport.h"
#include "pill/PillWindow.h"
#include "pill/PillWindowController.h"
#include "platform/sim/SimScreens.h"

#include <gmock/gmock.h>

#include <QImage>

namespace tamblor::test {
namespace {

class PillDemoTest : public CliFixture {
protected:
    PillDemoTest()
    {
        ensureViewApplication();
        pillDemo
            = [this](PillDemoRequest request) { return PillDemo::run(std::move(request), out, scheduler, screens); };
        writeConfig({{"ui", {{"pillLook", "glass"}}}});
    }

    ~PillDemoTest() override
    {
        // This body runs before the members are destroyed, so queued work and posted Qt events
        // that still refer to the screens or the scheduler are dealt with while both exist.
        scheduler.runPending();
        QCoreApplication::sendPostedEvents();
    }

    SimScreens screens{{SimScreens::plain({0, 0, 1440, 900}, 70, 25)}};
    const std::vector<std::string> labels = {"listening", "hands-free, timer", "last 30 s", "note", "edit selection",
        "muted", "live words", "transcribing", "before and after", "notice", "message", "error"};
};

TEST_F(PillDemoTest, StepsThroughTheScenariosAndDrawsEachIntoItsFile)
{
    const auto folder = home.home / "pill shots";
    EXPECT_EQ(run({"--pill-demo", "glass", "0.5", "~/pill shots"}), 0);
    EXPECT_EQ(lines(), labels);
    const std::vector<std::string> names
        = {"glass-01-listening.png", "glass-02-hands-free-timer.png", "glass-03-last-30-s.png", "glass-04-note.png",
            "glass-05-edit-selection.png", "glass-06-muted.png", "glass-07-live-words.png", "glass-08-transcribing.png",
            "glass-09-before-and-after.png", "glass-10-notice.png", "glass-11-message.png", "glass-12-error.png"};
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        written.push_back(entry.path().filename().string());
    // A directory is listed in no particular order. The two-digit numbers make the sorted order
    // the scenario order, with 10 after 09.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, names);
    for (const auto& name : names) {
        const QImage image(QString::fromStdString((folder / name).string()));
        ASSERT_FALSE(image.isNull()) << name;
        // The margin around the pill stays transparent; the pill itself is drawn.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << name;
        EXPECT_EQ(qAlpha(image.pixel(image.width() - 1, image.height() - 1)), 0) << name;
        // Counts one pixel in four (every second one each way), so more than 100 hits stand for a
        // drawn area of roughly 400 pixels.
        int drawn = 0;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                drawn += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        EXPECT_GT(drawn, 100) << name;
    }
}

TEST_F(PillDemoTest, NotchNamesTheFilesAndTheSnapshotIsThePillsFrameGrownBy24)
{
    const auto folder = home.home / "notch";
    EXPECT_EQ(run({"--pill-demo", "notch", "0.2", folder.string()}), 0);
    EXPECT_TRUE(std::filesystem::exists(folder / "notch-01-listening.png"));
    EXPECT_TRUE(std::filesystem::exists(folder / "notch-12-error.png"));

    PillWindowController pill(scheduler, screens, std::nullopt);
    pill.show(PillModel::Listening{RecordingMode::hold});
    scheduler.runPending();
    const QImage image = PillDemo::snapshot(pill);
    // 24 on each side makes 48 in layout pixels, then scaled to the device: a panel 220 wide at a
    // ratio of 2 gives (220 + 48) * 2 = 536.
    EXPECT_EQ(image.width(), static_cast<int>((pill.panel().width() + 48) * image.devicePixelRatio()));
    EXPECT_EQ(image.height(), static_cast<int>((pill.panel().height() + 48) * image.devicePixelRatio()));
    pill.hide();
}

TEST_F(PillDemoTest, FileNamesFoldEveryRunOfOtherCharacters)
{
    // Only the label is folded: the comma and space become one hyphen, while "Odd Look" below
    // keeps its space. The number is padded to two digits but not cut, so 112 stays whole.
    EXPECT_EQ(PillDemo::fileName("glass", 2, "hands-free, timer"), "glass-02-hands-free-timer.png");
    EXPECT_EQ(PillDemo::fileName("classic", 3, "last 30 s"), "classic-03-last-30-s.png");
    EXPECT_EQ(PillDemo::fileName("Odd Look", 112, "before and after"), "Odd Look-112-before-and-after.png");
}

} // namespace
} // namespace tamblor::test
