// The panel's pop-up on the session's X server with the real keyboard: a key capture reads real
// keys pressed through XTest while the pop-up holds the keyboard, and keeps them from the panel.
#include "app/HotkeyCapture.h"
#include "app/Popover.h"
#include "app/PopoverHost.h"
#include "panel/PanelModel.h"
#include "panel/PanelView.h"
#include "platform/XTestClient.h"
#include "platform/linux/X11KeyEvents.h"
#include "support/QtScheduler.h"
#include "Polling.h"

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tamblor {
namespace {

using namespace std::chrono_literals;
using testing::XTestClient;

// X keycodes of the evdev keymap.
constexpr int xA = 38, xSuperR = 134, xEscape = 9, xControlL = 37, xAltL = 64, xF7 = 73;

// Fixture that runs the real host, capture and panel model against the session's X server. The
// hooks handed to the capture write into `suspended` and `stored`, so a test presses keys through
// `client` and then reads what came out of those two vectors.
class PopoverDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (std::getenv("TAMBLOR_TEST_DESKTOP") && !QApplication::instance()) {
            // Static because QApplication keeps references to argc and argv for as long as it
            // lives, well past this function.
            static int argc = 1;
            static char name[] = "popover-test";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
    }

    void SetUp() override
    {
        // A skip here keeps the test body from running, but TearDown still runs; it then resets
        // null pointers, which does nothing.
        if (!std::getenv("TAMBLOR_TEST_DESKTOP"))
            GTEST_SKIP() << "needs the desktop session (tests/desktop/session)";
        scheduler = std::make_unique<QtScheduler>();
        model = std::make_unique<PanelModel>(*scheduler);
        capture = std::make_unique<HotkeyCapture>(*model, events, *scheduler,
            HotkeyCapture::Hooks{
                .setSuspended = [this](bool on) { suspended.push_back(on); },
                .hotkey = [] { return std::string("right_option"); },
                .noteHotkey = [] { return std::string("right_control"); },
                .storeHotkey = [this](std::string key) { stored.push_back(key); },
                .storeNoteHotkey = [this](std::string key) { stored.push_back("notes " + key); },
            });
        PanelPageMakers makers;
        // The home page is reduced to one line edit, so whether a key reached the panel can be
        // read from its text.
        makers[PanelPage::home] = [this](const PanelPageContext&, QWidget* parent) {
            auto* page = new QWidget(parent);
            auto* layout = new QVBoxLayout(page);
            edit = new QLineEdit(page);
            layout->addWidget(edit);
            return page;
        };
        host = std::make_unique<PopoverHost>(*model, *scheduler, nullptr, *capture, makers,
            PopoverHost::Hooks{.iconGeometry = [] { return std::optional<QRect>(QRect(600, 0, 32, 32)); },
                .refreshPanel = {},
                .refreshCatalogIfStale = {},
                .activate = {}});
    }

    void TearDown() override
    {
        // Users go before what they were given: the host got the capture, model and scheduler, the
        // capture got the model and scheduler. Doing it here also keeps `suspended` and `stored`
        // alive for hooks called on the way down; as later members they would otherwise be
        // destroyed before the host.
        host.reset();
        capture.reset();
        model.reset();
        scheduler.reset();
    }

    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s)
    {
        // No event loop runs in these tests, so Qt events are handled only because each poll pumps
        // them.
        return test::pollUntil(done, limit, [] { QCoreApplication::processEvents(); });
    }

    // Opens the pop-up and waits until a typed letter reaches its field.
    void openWithKeyboard()
    {
        host->togglePanel();
        ASSERT_TRUE(waitFor([&] { return host->isShown() && edit && edit->isVisible(); }));
        edit->setFocus();
        // A visible window need not have the keyboard yet, and a letter tapped too early is lost
        // to the field, so each poll taps again until one lands.
        ASSERT_TRUE(waitFor([&] {
            client.tap(xA);
            client.sync();
            QCoreApplication::processEvents();
            return !edit->text().isEmpty();
        })) << "the pop-up never got the keyboard";
        // More than one letter may have landed; the tests need an empty field to show that a
        // capture lets nothing through.
        edit->clear();
    }

    XTestClient client;
    X11KeyEvents events;
    std::unique_ptr<QtScheduler> scheduler;
    std::unique_ptr<PanelModel> model;
    std::unique_ptr<HotkeyCapture> capture;
    std::unique_ptr<PopoverHost> host;
    // Null until the home page is made; the page owns it as its Qt parent.
    QLineEdit* edit = nullptr;
    std::vector<bool> suspended;
    std::vector<std::string> stored;
};

TEST_F(PopoverDesktopTest, RealKeysAreCapturedWhileThePopUpHoldsTheKeyboard)
{
    openWithKeyboard();
    // Centred under the icon: its middle is x = 615, less half the width of 360 gives 435, and its
    // 32 pixels of height give the top edge.
    EXPECT_EQ(host->popover()->geometry(), QRect(435, 32, 360, 560));

    capture->begin();
    // A plain letter: the hint, and nothing typed into the panel.
    client.tap(xA);
    // A letter alone doesn't end the capture: the hint is set and the capture waits for another
    // key.
    ASSERT_TRUE(waitFor([&] { return model->state().hotkeyCaptureHint.has_value(); }));
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_TRUE(capture->isCapturing());

    // Right Super pressed and released on its own.
    client.tap(xSuperR);
    ASSERT_TRUE(waitFor([&] { return !stored.empty(); }));
    EXPECT_EQ(stored, std::vector<std::string>{"right_command"});
    EXPECT_FALSE(capture->isCapturing());
    EXPECT_TRUE(host->isShown());
    // Waited for separately, since the resuming call may come after the capture has already ended.
    ASSERT_TRUE(waitFor([&] { return suspended.size() == 2; }));
    EXPECT_EQ(suspended, (std::vector<bool>{true, false}));
}

TEST_F(PopoverDesktopTest, ACombinationIsCapturedAndEscapeCancelsWithoutClosingThePanel)
{
    openWithKeyboard();
    capture->beginNoteKey();
    client.chord({xControlL, xAltL, xF7});
    ASSERT_TRUE(waitFor([&] { return !stored.empty(); }));
    // The prefix comes from this fixture's storeNoteHotkey hook and shows the key went to the note
    // setting; Alt is spelled "option".
    EXPECT_EQ(stored, std::vector<std::string>{"notes ctrl+option+f7"});

    // Emptied so that the check after Escape proves the cancelled capture stored nothing.
    stored.clear();
    capture->begin();
    client.tap(xEscape);
    ASSERT_TRUE(waitFor([&] { return !capture->isCapturing(); }));
    EXPECT_TRUE(stored.empty());
    // The pop-up never saw the Escape that cancelled.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    // Outside a capture an Escape closes the panel, so one that leaked through would show here.
    EXPECT_TRUE(host->isShown());
}

} // namespace
} // namespace tamblor
