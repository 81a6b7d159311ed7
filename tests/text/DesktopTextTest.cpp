// The text layer against a real window: the fixture app under Xvfb with the accessibility bus.
#include "fixtures/text-fixture/LiveDesktop.h"

#include "platform/linux/QtPasteboard.h"
#include "support/QtScheduler.h"
#include "support/Task.h"
#include "support/WorkerPool.h"
#include "text/FixLearner.h"
#include "text/InsertionContext.h"
#include "text/ScratchCommandSelection.h"
#include "text/SelectedText.h"
#include "text/TextDesktop.h"
#include "text/TextInserter.h"
#include "text/TextTarget.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace tamblor;
using tamblor::test::FixtureProcess;
using tamblor::test::LiveDesktop;

namespace {

class DesktopTextTest : public test::LiveDesktopTest {
protected:
    void SetUp() override
    {
        LiveDesktopTest::SetUp();
        if (!live)
            return;
        static int argc = 1;
        static char name[] = "text_desktop_session_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QGuiApplication(argc, argv);
        scheduler = std::make_unique<QtScheduler>();
        pool = std::make_unique<WorkerPool>(scheduler.get(), 2, "text-desktop");
        pasteboard = std::make_unique<QtPasteboard>(*scheduler);
        desktop.accessibility = &live->accessibility;
        desktop.workspace = &live->workspace;
        desktop.keys = &live->keys;
        desktop.pasteboard = pasteboard.get();
        desktop.scheduler = scheduler.get();
        desktop.background = pool.get();
    }

    void TearDown() override
    {
        fixture.reset();
        if (pool)
            pool->shutdown();
    }

    // Runs a job on the Qt main loop until it ends (a test may drive the loop itself).
    template <typename T>
    T run(Task<T> task)
    {
        auto result = std::make_shared<std::optional<T>>();
        [](Task<T> inner, std::shared_ptr<std::optional<T>> out)
            -> Task<void> { out->emplace(co_await std::move(inner)); }(std::move(task), result).detach();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!*result && std::chrono::steady_clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!*result) {
            ADD_FAILURE() << "the job did not end";
            std::abort();
        }
        return std::move(**result);
    }

    // Runs a blocking step on the worker pool, as the program does.
    template <typename F>
    auto blocking(F fn) -> decltype(fn())
    {
        return run([](WorkerPool* workers, F step) -> Task<decltype(fn())> { co_return co_await workers->run(step); }(
                                                       pool.get(), std::move(fn)));
    }

    std::unique_ptr<QtScheduler> scheduler;
    std::unique_ptr<WorkerPool> pool;
    std::unique_ptr<QtPasteboard> pasteboard;
    TextDesktop desktop;
};

Config::Output output(std::string method, bool restore)
{
    Config::Output out;
    out.method = std::move(method);
    out.restoreClipboard = restore;
    out.restoreDelayMs = 400;
    return out;
}

} // namespace

TEST_F(DesktopTextTest, ReadsTheContextAroundTheCaretExactly)
{
    ASSERT_EQ(fixture->command("set line " + FixtureProcess::quoted("I think 😀 and then")), "ok");
    ASSERT_TRUE(live->focus(*fixture, "line", "AXTextField"));
    ASSERT_EQ(fixture->command("select line 11 0"), "ok"); // after "I think 😀 "
    const auto context = blocking([this] { return InsertionContext::capture(desktop); });
    ASSERT_TRUE(context);
    EXPECT_EQ(*context, (InsertionContext{"I think 😀 ", "and then"}));
    EXPECT_EQ(blocking([this] { return TextTarget::check(desktop); }), TextTarget::textField);
}

TEST_F(DesktopTextTest, PastesExactlyAndPutsTheClipboardBack)
{
    pasteboard->setString("the user's clipboard");
    ASSERT_TRUE(live->focus(*fixture, "line", "AXTextField"));
    const auto outcome = run(TextInserter::insert(desktop, "Grüße 😀 日本", output("paste", true)));
    EXPECT_EQ(outcome, TextInserter::Outcome::inserted);
    expectField("line", "Grüße 😀 日本");
    EXPECT_EQ(run(pasteboard->read())->string, "the user's clipboard");
}

TEST_F(DesktopTextTest, TypesExactly)
{
    ASSERT_TRUE(live->focus(*fixture, "multi", "AXTextArea"));
    const auto outcome = run(TextInserter::insert(desktop, "Grüße 😀 日本", output("type", false)));
    EXPECT_EQ(outcome, TextInserter::Outcome::inserted);
    expectField("multi", "Grüße 😀 日本");
}

TEST_F(DesktopTextTest, ScratchSelectsThePreviousDictationAndDeleteRemovesOnlyIt)
{
    ASSERT_EQ(fixture->command("set line " + FixtureProcess::quoted("Hello there. Meet at five 😀")), "ok");
    ASSERT_TRUE(live->focus(*fixture, "line", "AXTextField"));
    ASSERT_EQ(fixture->command("select line 28 0"), "ok"); // the end
    const auto selection = blocking([this] { return ScratchCommand::selectPreviousIn(desktop, "Meet at five 😀 "); });
    ASSERT_TRUE(selection.selected);
    ASSERT_TRUE(selection.application);
    EXPECT_TRUE(blocking([&] { return TextInserter::pressDeleteIn(desktop, *selection.application); }));
    expectField("line", "Hello there. ");
}

TEST_F(DesktopTextTest, PasswordFieldsYieldNothing)
{
    ASSERT_EQ(fixture->command("set password " + FixtureProcess::quoted("hunter2 secret")), "ok");
    ASSERT_TRUE(live->focus(*fixture, "password", "AXTextField"));
    ASSERT_EQ(fixture->command("select password 0 7"), "ok");
    pasteboard->setString("untouched");
    const std::int64_t changes = pasteboard->changeCount();
    EXPECT_FALSE(blocking([this] { return InsertionContext::capture(desktop); }));
    EXPECT_EQ(run(SelectedText::read(desktop)), std::nullopt);
    EXPECT_FALSE(blocking([this] { return FixLearner::findInserted(desktop, "secret"); }));
    EXPECT_FALSE(blocking([this] { return ScratchCommand::selectPreviousIn(desktop, "secret").selected; }));
    EXPECT_EQ(pasteboard->changeCount(), changes);
    EXPECT_EQ(LiveDesktop::text(*fixture, "password"), FixtureProcess::quoted("hunter2 secret"));
}

TEST_F(DesktopTextTest, AButtonInFrontIsNoTextField)
{
    ASSERT_TRUE(live->focus(*fixture, "button", "AXButton"));
    EXPECT_EQ(blocking([this] { return TextTarget::check(desktop); }), TextTarget::noTextField);
}

TEST_F(DesktopTextTest, FindsTheInsertedDictationForLearning)
{
    ASSERT_EQ(fixture->command("set multi " + FixtureProcess::quoted("Notes: deploy on Kubernetis")), "ok");
    ASSERT_TRUE(live->focus(*fixture, "multi", "AXTextArea"));
    ASSERT_EQ(fixture->command("select multi 27 0"), "ok");
    const auto inserted = blocking([this] { return FixLearner::findInserted(desktop, "deploy on Kubernetis "); });
    ASSERT_TRUE(inserted);
    EXPECT_EQ(inserted->range, (TextRange{7, 20}));
    EXPECT_FALSE(inserted->field.web);
}
