// The pill of the built program under openbox without a compositing manager, where it is a
// shaped opaque window: every phase of a dictation (listening, transcribing, the message it ends
// with) is on screen as the pill draws it offscreen, with nothing left of the phase before.
#include "app/DesktopDictation.h"
#include "app/DesktopProgram.h"
#include "dictation/ShortFailure.h"
#include "pill/PillModel.h"
#include "pill/PillOnScreen.h"
#include "pill/X11Probe.h"
#include "standins/StandinServer.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;

namespace {

constexpr int rightAlt = 108;
const QColor background(0x20, 0x50, 0xa0);

class PillPhasesTest : public WindowManagedProgramTest {
protected:
    void SetUp() override
    {
        WindowManagedProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The expected pictures are drawn offscreen, in the font the program's pill uses.
        if (!QApplication::instance()) {
            static int argc = 3;
            static char name[] = "app_desktop_tests";
            static char option[] = "-platform";
            static char platform[] = "offscreen";
            static char* argv[] = {name, option, platform, nullptr};
            new QApplication(argc, argv);
        }
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
        probe = std::make_unique<test::X11Probe>();
        ASSERT_FALSE(probe->hasSelectionOwner("_NET_WM_CM_S0")) << "a compositing manager runs";
        // A plain colour behind the pill's place at the bottom of the screen.
        backdrop = probe->colouredWindow(0, 560, 1280, 240, background.rgb() & 0xffffffu);
        voice = std::make_unique<DesktopDictation>(root, [this] { return logged("Mic open: "); });
    }
    void TearDown() override
    {
        if (backdrop)
            probe->destroyWindow(backdrop);
        voice.reset();
        probe.reset();
        WindowManagedProgramTest::TearDown();
    }

    // The program's pill window where it is on screen.
    std::optional<QRect> pillPlace() const
    {
        for (const ProgramWindow& window : programWindows(false)) {
            if (probe->isViewable(std::stoul(window.id, nullptr, 16)))
                return QRect(window.x, window.y, window.width, window.height);
        }
        return std::nullopt;
    }

    // Waits until the screen shows the pill in this phase as the pill draws it offscreen: every
    // pixel but the moving level bars', and no recording-red among the bars outside a recording.
    ::testing::AssertionResult showsPhase(const std::string& name, const PillModel::Phase& phase)
    {
        PillModel model;
        model.setPhase(phase);
        std::optional<int> fewest; // differing pixels, the closest the screen came
        std::optional<QRect> place;
        const bool drawn = eventually(
            [&] {
                place = pillPlace();
                if (!place)
                    return false;
                const test::PillOnScreen wanted(model, place->size(), background, true);
                const QImage shown = probe->image(place->x(), place->y(), place->width(), place->height());
                const int redBars = PillModel::isListening(phase) ? 0 : wanted.recordingColouredBars(shown);
                const int differing = wanted.differences(shown) + redBars;
                if (!fewest || differing < *fewest) {
                    fewest = differing;
                    keepScreenshot(name, *place);
                }
                return differing == 0;
            },
            10s);
        if (drawn)
            return ::testing::AssertionSuccess();
        if (!fewest)
            return ::testing::AssertionFailure() << name << ": no pill on screen";
        return ::testing::AssertionFailure()
            << name << ": at best " << *fewest << " pixels differed from the pill's own picture";
    }

    // With TAMBLOR_TEST_SCREENSHOTS naming a folder, the pill and what is around it go there.
    void keepScreenshot(const std::string& name, const QRect& place) const
    {
        const char* folder = std::getenv("TAMBLOR_TEST_SCREENSHOTS");
        if (!folder)
            return;
        const QRect around = place.adjusted(-40, -20, 40, 20) & QRect({0, 0}, probe->screenSize());
        probe->image(around.x(), around.y(), around.width(), around.height())
            .save(QString::fromStdString(std::string(folder) + "/pill-" + name + ".png"));
    }

    std::unique_ptr<test::X11Probe> probe;
    unsigned long backdrop = 0;
    std::unique_ptr<DesktopDictation> voice;
};

TEST_F(PillPhasesTest, EachPhaseOfADictationIsDrawnWholeWithoutACompositor)
{
    test::StandinServer recognizer;
    auto gate = std::make_shared<test::StandinGate>();
    std::atomic<int> requests = 0;
    recognizer.route("POST", "/openai/v1/audio/transcriptions", [&](const test::StandinRequest&) {
        // The first is held while the pill says it transcribes, then heard as nothing; the second fails.
        if (++requests == 1)
            return test::StandinReply::with(200, R"({"text":""})").heldBy(gate);
        return test::StandinReply::with(500, R"({"error":{"message":"the service broke"}})");
    });
    recognizer.start();
    nlohmann::json settings = {{"transcription", {{"engine", "groq"}, {"fallbackToLocal", false}}},
        {"cleanup", {{"enabled", false}}}, {"ui", {{"sounds", false}}}};
    Files::writeAtomically(configFile(), settings.dump(2));
    Files::writeAtomically(root / "config" / ".env", "GROQ_API_KEY=gsk_testkey0123456789\n");
    Program program(root, "tamblor", {"TAMBLOR_GROQ_URL=" + recognizer.baseUrl()});
    ASSERT_TRUE(eventually([&] { return trayIconOwners().contains(program.pid()); }, 20s)) << program.output();

    const std::string phrase = "hello world this is a dictation test";
    ASSERT_TRUE(voice->dictate(rightAlt, phrase, [&] {
        EXPECT_TRUE(showsPhase("listening", PillModel::Listening{RecordingMode::hold}));
    })) << log();
    ASSERT_TRUE(gate->waitForWaiting(1)) << log();
    EXPECT_TRUE(showsPhase("transcribing", PillModel::Transcribing{}));
    gate->release();
    EXPECT_TRUE(showsPhase("no speech", PillModel::Message{"No speech heard", false})) << log();

    ASSERT_TRUE(voice->dictate(rightAlt, phrase)) << log();
    const std::string failed = "API error" + std::string(ShortFailure::retryFromMenu);
    EXPECT_TRUE(showsPhase("error", PillModel::Message{failed, true})) << log();
}

} // namespace
