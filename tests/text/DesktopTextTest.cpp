// The text layer against real windows under Xvfb with the accessibility bus: the Qt and the GTK
// fixture applications, and xterm.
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
#include "Polling.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace tamblor;
using tamblor::test::FixtureProcess;
using tamblor::test::LiveDesktop;

namespace {

// The program's side of the desktop: its Qt main loop (with the clipboard it owns while
// pasting), a worker pool, and the text layer's services.
class ProgramSide {
public:
    explicit ProgramSide(LiveDesktop& live)
    {
        static int argc = 1;
        static char name[] = "text_desktop_session_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QGuiApplication(argc, argv);
        scheduler = std::make_unique<QtScheduler>();
        pool = std::make_unique<WorkerPool>(scheduler.get(), 2, "text-desktop");
        pasteboard = std::make_unique<QtPasteboard>(*scheduler);
        desktop.accessibility = &live.accessibility;
        desktop.workspace = &live.workspace;
        desktop.keys = &live.keys;
        desktop.pasteboard = pasteboard.get();
        desktop.scheduler = scheduler.get();
        desktop.background = pool.get();
    }
    ~ProgramSide() { pool->shutdown(); }

    // Runs a job on the Qt main loop until it ends; `meanwhile` runs between rounds of the loop.
    template <typename T>
    T run(Task<T> task, const std::function<void()>& meanwhile = {})
    {
        auto result = std::make_shared<std::optional<T>>();
        [](Task<T> inner, std::shared_ptr<std::optional<T>> out)
            -> Task<void> { out->emplace(co_await std::move(inner)); }(std::move(task), result).detach();
        const bool ended = test::pollUntil([&] { return result->has_value(); }, std::chrono::seconds(20),
            [&] {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                if (meanwhile)
                    meanwhile();
            },
            std::chrono::milliseconds(0));
        if (!ended) {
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

    // An insertion's error message, or "inserted" / "left on clipboard".
    std::string insert(const std::string& text, Config::Output output, const std::function<void()>& meanwhile = {})
    {
        return run(
            [](TextDesktop d, std::string t, Config::Output o) -> Task<std::string> {
                try {
                    const TextInserter::Outcome outcome = co_await TextInserter::insert(d, t, o);
                    co_return outcome == TextInserter::Outcome::inserted ? "inserted" : "left on clipboard";
                } catch (const TextInserter::InsertionError& error) {
                    co_return error.description();
                }
            }(desktop, text, output),
            meanwhile);
    }

    // The clipboard's plain text, read as the program reads it.
    std::optional<std::string> clipboardText()
    {
        const auto contents = run(pasteboard->read());
        return contents ? contents->string : std::nullopt;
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

// Every test against the Qt and the GTK fixture.
class DesktopTextTest : public test::EachToolkitTest {
protected:
    void SetUp() override
    {
        EachToolkitTest::SetUp();
        if (live)
            program = std::make_unique<ProgramSide>(*live);
    }

    void TearDown() override
    {
        fixture.reset();
        program.reset();
    }

    template <typename T>
    T run(Task<T> task)
    {
        return program->run(std::move(task));
    }
    template <typename F>
    auto blocking(F fn) -> decltype(fn())
    {
        return program->blocking(std::move(fn));
    }

    std::unique_ptr<ProgramSide> program;
};

INSTANTIATE_TEST_SUITE_P(Toolkits, DesktopTextTest, test::bothToolkits, test::toolkitName);

} // namespace

TEST_P(DesktopTextTest, ReadsTheContextAroundTheCaretExactly)
{
    ASSERT_EQ(fixture->command("set line " + FixtureProcess::quoted("I think 😀 and then")), "ok");
    ASSERT_TRUE(live->focus(*fixture, "line", "AXTextField"));
    ASSERT_EQ(fixture->command("select line 11 0"), "ok"); // after "I think 😀 "
    const auto context = blocking([this] { return InsertionContext::capture(program->desktop); });
    ASSERT_TRUE(context);
    EXPECT_EQ(*context, (InsertionContext{"I think 😀 ", "and then"}));
    EXPECT_EQ(blocking([this] { return TextTarget::check(program->desktop); }), TextTarget::textField);
}

// The 40 units read after the caret end inside an emoji: the context keeps the whole characters
// before it instead of shrinking to nothing.
TEST_P(DesktopTextTest, ReadsTheContextWhenItsLimitFallsInsideAnEmoji)
{
    std::string emoji;
    for (int i = 0; i < 25; ++i)
        emoji += "😀";
    ASSERT_EQ(fixture->command("set line " + FixtureProcess::quoted("Note a" + emoji)), "ok");
    ASSERT_TRUE(live->focus(*fixture, "line", "AXTextField"));
    ASSERT_EQ(fixture->command("select line 5 0"), "ok"); // after "Note "
    const auto context = blocking([this] { return InsertionContext::capture(program->desktop); });
    ASSERT_TRUE(context);
    EXPECT_EQ(*context, (InsertionContext{"Note ", "a" + emoji.substr(0, 19 * 4)}));
}

TEST_P(DesktopTextTest, PastesExactlyAndPutsTheClipboardBack)
{
    program->pasteboard->setString("the user's clipboard");
    ASSERT_TRUE(live->focus(*fixture, "line", "AXTextField"));
    EXPECT_EQ(program->insert("Grüße 😀 日本", output("paste", true)), "inserted");
    expectField("line", "Grüße 😀 日本");
    EXPECT_EQ(program->clipboardText(), "the user's clipboard");
}

TEST_P(DesktopTextTest, TypesExactly)
{
    ASSERT_TRUE(live->focus(*fixture, "multi", "AXTextArea"));
    EXPECT_EQ(program->insert("Grüße 😀 日本", output("type", false)), "inserted");
    expectField("multi", "Grüße 😀 日本");
}

// The user moves to another window while a long dictation is being typed: typing stops, nothing
// lands in the other window, and the part not typed waits on the clipboard.
TEST_P(DesktopTextTest, TypingStopsWhenTheFocusMovesToAnotherWindow)
{
    FixtureProcess other;
    ASSERT_TRUE(live->focus(other, "line", "AXTextField"));
    ASSERT_TRUE(live->focus(*fixture, "line", "AXTextField"));
    std::string text;
    for (int i = 0; text.size() < 600; ++i)
        text += "word" + std::to_string(i) + " ";
    bool moved = false;
    const std::string result = program->insert(text, output("type", true), [&] {
        if (!moved && LiveDesktop::text(*fixture, "line").size() > 8)
            moved = other.command("focus line") == "ok";
    });
    ASSERT_TRUE(moved);
    EXPECT_EQ(result, "The window changed while typing: the rest of the text is on the clipboard");
    EXPECT_EQ(LiveDesktop::text(other, "line"), "\"\"");
    const auto rest = program->clipboardText();
    ASSERT_TRUE(rest);
    EXPECT_TRUE(text.ends_with(*rest));
    // The keys typed before the move may still be on their way through the application's queue.
    const std::string typed = FixtureProcess::quoted(text.substr(0, text.size() - rest->size()));
    EXPECT_TRUE(FixtureProcess::waitFor([&] { return LiveDesktop::text(*fixture, "line") == typed; }))
        << LiveDesktop::text(*fixture, "line") << " vs " << typed;
}

TEST_P(DesktopTextTest, ScratchSelectsThePreviousDictationAndDeleteRemovesOnlyIt)
{
    ASSERT_EQ(fixture->command("set line " + FixtureProcess::quoted("Hello there. Meet at five 😀")), "ok");
    ASSERT_TRUE(live->focus(*fixture, "line", "AXTextField"));
    ASSERT_EQ(fixture->command("select line 28 0"), "ok"); // the end
    const auto selection
        = blocking([this] { return ScratchCommand::selectPreviousIn(program->desktop, "Meet at five 😀 "); });
    ASSERT_TRUE(selection.selected);
    ASSERT_TRUE(selection.application);
    EXPECT_TRUE(blocking([&] { return TextInserter::pressDeleteIn(program->desktop, *selection.application); }));
    expectField("line", "Hello there. ");
}

TEST_P(DesktopTextTest, ReadsTheSelection)
{
    ASSERT_EQ(fixture->command("set multi " + FixtureProcess::quoted("Keep this 😀 part\nand not this")), "ok");
    ASSERT_TRUE(live->focus(*fixture, "multi", "AXTextArea"));
    ASSERT_EQ(fixture->command("select multi 5 12"), "ok");
    EXPECT_EQ(run(SelectedText::read(program->desktop)), "this 😀 part");
}

TEST_P(DesktopTextTest, PasswordFieldsYieldNothing)
{
    ASSERT_EQ(fixture->command("set password " + FixtureProcess::quoted("hunter2 secret")), "ok");
    ASSERT_TRUE(live->focus(*fixture, "password", "AXTextField"));
    ASSERT_EQ(fixture->command("select password 0 7"), "ok");
    program->pasteboard->setString("untouched");
    const std::int64_t changes = program->pasteboard->changeCount();
    const TextDesktop& desktop = program->desktop;
    EXPECT_FALSE(blocking([&] { return InsertionContext::capture(desktop); }));
    EXPECT_EQ(run(SelectedText::read(desktop)), std::nullopt);
    EXPECT_FALSE(blocking([&] { return FixLearner::findInserted(desktop, "secret"); }));
    EXPECT_FALSE(blocking([&] { return ScratchCommand::selectPreviousIn(desktop, "secret").selected; }));
    EXPECT_EQ(program->pasteboard->changeCount(), changes);
    EXPECT_EQ(LiveDesktop::text(*fixture, "password"), FixtureProcess::quoted("hunter2 secret"));
}

TEST_P(DesktopTextTest, AButtonInFrontIsNoTextField)
{
    ASSERT_TRUE(live->focus(*fixture, "button", "AXButton"));
    EXPECT_EQ(blocking([this] { return TextTarget::check(program->desktop); }), TextTarget::noTextField);
}

TEST_P(DesktopTextTest, FindsTheInsertedDictationForLearning)
{
    ASSERT_EQ(fixture->command("set multi " + FixtureProcess::quoted("Notes: deploy on Kubernetis")), "ok");
    ASSERT_TRUE(live->focus(*fixture, "multi", "AXTextArea"));
    ASSERT_EQ(fixture->command("select multi 27 0"), "ok");
    const auto inserted
        = blocking([this] { return FixLearner::findInserted(program->desktop, "deploy on Kubernetis "); });
    ASSERT_TRUE(inserted);
    EXPECT_EQ(inserted->range, (TextRange{7, 20}));
    EXPECT_FALSE(inserted->field.web);
}

namespace {

// An xterm whose shell hands every byte it receives to a file at once.
class Xterm {
public:
    Xterm()
        : m_folder(std::filesystem::temp_directory_path() / ("xterm-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(m_folder);
        const std::string script = "stty -icanon -echo min 1; : > '" + (m_folder / "ready").string() + "'; exec cat > '"
            + (m_folder / "received").string() + "'";
        m_pid = ::fork();
        if (m_pid == 0) {
            ::execlp("xterm", "xterm", "-u8", "-geometry", "80x10", "-e", "/bin/sh", "-c", script.c_str(),
                static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Xterm()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        std::filesystem::remove_all(m_folder);
    }

    bool ready() const { return std::filesystem::exists(m_folder / "ready"); }
    pid_t pid() const { return m_pid; }

    // Gives the xterm window the keyboard focus, as a click would.
    bool focus() const
    {
        const std::string command = "xdotool search --sync --pid " + std::to_string(m_pid)
            + " | head -n 1 | xargs -r xdotool windowfocus --sync";
        return std::system(command.c_str()) == 0;
    }

    std::string received() const
    {
        std::ifstream in(m_folder / "received", std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

private:
    std::filesystem::path m_folder;
    pid_t m_pid = -1;
};

class XtermTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::inDesktopSession())
            GTEST_SKIP() << "needs tests/desktop/session";
        live = std::make_unique<LiveDesktop>();
        program = std::make_unique<ProgramSide>(*live);
    }

    std::unique_ptr<LiveDesktop> live;
    std::unique_ptr<ProgramSide> program;
};

} // namespace

// xterm has no key that pastes the clipboard: Ctrl+Shift+V reached its shell as ^V, nothing was
// pasted, and the clipboard was put back, so the dictation was lost. It is typed instead, its
// line break as a space so that nothing runs.
TEST_F(XtermTextTest, ADictationReachesXterm)
{
    Xterm xterm;
    ASSERT_TRUE(FixtureProcess::waitFor([&] { return xterm.ready(); }));
    ASSERT_TRUE(xterm.focus());
    ASSERT_TRUE(FixtureProcess::waitFor([&] {
        const auto front = live->workspace.frontmostApplication();
        return front && front->pid == xterm.pid();
    }));
    program->pasteboard->setString("the user's clipboard");
    EXPECT_EQ(program->insert("ls -l\nGrüße 😀 ok", output("paste", true)), "inserted");
    EXPECT_TRUE(FixtureProcess::waitFor([&] { return xterm.received() == "ls -l Grüße 😀 ok"; })) << xterm.received();
    EXPECT_EQ(program->clipboardText(), "the user's clipboard");
}
