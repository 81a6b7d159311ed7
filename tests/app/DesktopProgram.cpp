/*
 * Starts the built program as a child process and watches it from outside. A fixture makes a
 * private `root`, a Program runs with its settings and state folders there, and tests poll with
 * eventually what xwininfo, xprop, /proc, the widget file and the log say. Files that aren't there
 * yet read as empty, so a query made too early finds nothing instead of failing. Teardown removes
 * `root`, so a Program should be gone by then, as one local to the test body is.
 */
#include "app/DesktopProgram.h"

#include "settings/KeyStore.h"

#include "support/Files.h"
#include "TestPaths.h"
#include "Polling.h"
#include "fixtures/text-fixture/WindowManager.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace tamblor::testing {

void pointerClick(int x, int y)
{
    commandOutput("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

WidgetPlaces::WidgetPlaces(std::filesystem::path file)
    : m_file(std::move(file))
{
}

// Reads the file afresh on each call. A line holds name, x, y, width, height, checked, text and
// focus, separated by tabs.
std::optional<WidgetPlace> WidgetPlaces::find(const std::string& name, const std::string& text) const
{
    std::istringstream lines(dump());
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');)
            fields.push_back(field);
        // getline yields nothing after a last tab, so a line that ends in an empty text has six
        // fields, not seven; the text and the focus are therefore optional below.
        if (fields.size() < 6 || fields[0] != name)
            continue;
        WidgetPlace place{std::atoi(fields[1].c_str()), std::atoi(fields[2].c_str()), std::atoi(fields[3].c_str()),
            std::atoi(fields[4].c_str()), fields[5], fields.size() > 6 ? fields[6] : std::string(),
            fields.size() > 7 && fields[7] == "1"};
        // An entry without a size or with another text doesn't end the search: a later widget of
        // the same name can still match.
        if (place.width > 0 && place.height > 0 && (text.empty() || place.text == text))
            return place;
    }
    return std::nullopt;
}

std::string WidgetPlaces::dump() const
{
    return Files::readIfPresent(m_file).value_or("");
}

// Walks xwininfo's indented tree. While `panelIndent` is set, the lines read lie inside trayer's
// panel, and `inTray` picks the windows inside it or those outside.
std::vector<ProgramWindow> programWindows(bool inTray)
{
    std::istringstream tree(commandOutput("xwininfo -root -tree 2>/dev/null"));
    std::vector<ProgramWindow> found;
    std::optional<std::size_t> panelIndent;
    for (std::string line; std::getline(tree, line);) {
        const std::size_t indent = line.find_first_not_of(' ');
        if (indent == std::string::npos)
            continue;
        if (line.find(R"(("panel" "trayer"))") != std::string::npos) {
            panelIndent = indent;
            continue;
        }
        // A window at the panel's own depth or further out ends the panel: with the panel at
        // indent 5, the next window at 5 does. Count lines such as "3 children:" are no windows
        // and don't end it.
        if (panelIndent && indent <= *panelIndent && line.find("child") == std::string::npos)
            panelIndent.reset();
        // 0x1a00003 "Tamblor": ("tamblor" "Tamblor")  360x560+0+0  +435+32
        const std::string marker = R"(("tamblor" "Tamblor"))";
        const std::size_t at = line.find(marker);
        if (at == std::string::npos || panelIndent.has_value() != inTray)
            continue;
        // For the line above, `size` is "360x560+0+0" and `absolute` is "+435+32". The first scan
        // stops at the plus after 560; the second reads 435 and 32, as a sign begins a new number.
        // A line that gives fewer numbers is left out.
        std::istringstream rest(line.substr(at + marker.size()));
        std::string size, absolute;
        rest >> size >> absolute;
        ProgramWindow window;
        window.id = line.substr(indent, line.find(' ', indent) - indent);
        if (std::sscanf(size.c_str(), "%dx%d", &window.width, &window.height) == 2
            && std::sscanf(absolute.c_str(), "%d%d", &window.x, &window.y) == 2)
            found.push_back(window);
    }
    return found;
}

std::optional<WidgetPlace> trayIcon()
{
    const std::vector<ProgramWindow> icons = programWindows(true);
    if (icons.empty())
        return std::nullopt;
    // A WidgetPlace, so that tests can click the icon like a widget; only its geometry is filled
    // in.
    WidgetPlace icon;
    icon.x = icons.front().x;
    icon.y = icons.front().y;
    icon.width = icons.front().width;
    icon.height = icons.front().height;
    return icon;
}

bool popoverShown(int pid)
{
    // Only the width tells the pop-up from the program's other windows; its height isn't looked
    // at.
    for (const std::string& id : viewableWindowsOf(pid)) {
        if (commandOutput("xwininfo -id " + id + " 2>/dev/null").find("Width: 360") != std::string::npos)
            return true;
    }
    return false;
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    return test::pollUntil(done, limit, {}, std::chrono::milliseconds(20));
}

// Follows the panel by indentation as programWindows does, then asks xprop for the process behind
// each icon. Two icons of one process count once in the set.
std::set<int> trayIconOwners(const std::string& display)
{
    // Stands before both commands, so the window ids are looked up on the display that listed
    // them.
    const std::string prefix = display.empty() ? std::string() : "DISPLAY=" + display + " ";
    std::istringstream tree(commandOutput(prefix + "xwininfo -root -tree 2>/dev/null"));
    std::set<int> owners;
    std::optional<std::size_t> panelIndent;
    for (std::string line; std::getline(tree, line);) {
        const std::size_t indent = line.find_first_not_of(' ');
        if (indent == std::string::npos)
            continue;
        if (line.find("(\"panel\" \"trayer\")") != std::string::npos) {
            panelIndent = indent;
            continue;
        }
        if (panelIndent && indent <= *panelIndent && line.find("child") == std::string::npos)
            panelIndent.reset();
        if (!panelIndent || line.find("(\"tamblor\" \"Tamblor\")") == std::string::npos)
            continue;
        const std::string window = line.substr(indent, line.find(' ', indent) - indent);
        const std::string pid = commandOutput(prefix + "xprop -id " + window + " _NET_WM_PID 2>/dev/null");
        // For "_NET_WM_PID(CARDINAL) = 4711" the number starts two characters after the match. A
        // window without the property has no "= " and is passed over.
        const auto equals = pid.find("= ");
        if (equals != std::string::npos)
            owners.insert(std::atoi(pid.c_str() + equals + 2));
    }
    return owners;
}

std::vector<int> processesMentioning(const std::string& text)
{
    std::vector<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        auto cmdline = Files::readIfPresent(entry.path() / "cmdline").value_or("");
        // The kernel separates the arguments with null characters; as spaces, they let `text` span
        // several arguments, such as "tamblor --check".
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if (cmdline.find(text) != std::string::npos)
            found.push_back(std::stoi(name));
    }
    return found;
}

std::vector<int> childrenLeft()
{
    std::vector<int> found;
    const std::string self = std::to_string(::getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        // Entries that are no process have no parent line and drop out below. /proc/self has one,
        // but it names this process's parent, so stoi doesn't meet the word "self".
        const std::string status = Files::readIfPresent(entry.path() / "status").value_or("");
        const auto ppid = status.find("\nPPid:\t");
        // A zombie has ended: an orphan of an earlier test in this process that nobody waits for.
        const bool ended = status.find("\nState:\tZ") != std::string::npos;
        // "\nPPid:\t" is 7 characters long. The newline compared after the number keeps process 12
        // from matching a parent 123.
        if (ppid != std::string::npos && !ended && status.compare(ppid + 7, self.size() + 1, self + "\n") == 0)
            found.push_back(std::stoi(entry.path().filename()));
    }
    return found;
}

// Only direct children of the root window are listed, so an icon inside trayer's panel isn't among
// them. Each candidate must have the program's class, belong to `pid` and be mapped.
std::vector<std::string> viewableWindowsOf(int pid)
{
    std::vector<std::string> windows;
    std::istringstream children(commandOutput("xwininfo -root -children 2>/dev/null"));
    for (std::string line; std::getline(children, line);) {
        const std::size_t start = line.find("0x");
        if (start == std::string::npos || line.find("(\"tamblor\" \"Tamblor\")") == std::string::npos)
            continue;
        const std::string window = line.substr(start, line.find(' ', start) - start);
        const std::string owner = commandOutput("xprop -id " + window + " _NET_WM_PID 2>/dev/null");
        const auto equals = owner.find("= ");
        if (equals == std::string::npos || std::atoi(owner.c_str() + equals + 2) != pid)
            continue;
        // A hidden window stays in the root's list, so its map state has to be asked for
        // separately.
        if (commandOutput("xwininfo -id " + window + " 2>/dev/null").find("Map State: IsViewable") != std::string::npos)
            windows.push_back(window);
    }
    return windows;
}

// The file is found by `name` alone: a call with a known name but another phrase or width gets the
// earlier model, so each variant needs its own name.
std::filesystem::path testModel(const std::string& name, const std::string& phrase, int width)
{
    const auto path = std::filesystem::path(tamblor::testBinaryDir()) / "test-models" / ("ggml-" + name + ".bin");
    if (!std::filesystem::exists(path)) {
        std::filesystem::create_directories(path.parent_path());
        // The process id gives test processes that run side by side separate files, and the rename
        // within one folder shows the others a whole model or none.
        const auto partial = path.string() + "." + std::to_string(::getpid());
        std::string command = "python3 '" + tamblor::testSourceDir() + "/tests/fixtures/make_test_model.py' '" + partial
            + "' --phrase '" + phrase + "' --lang en";
        if (width > 0)
            command += " --dim " + std::to_string(width);
        if (std::system(command.c_str()) == 0)
            std::filesystem::rename(partial, path);
    }
    return path;
}

Program::Program(const std::filesystem::path& root,
    const std::string& name,
    std::vector<std::string> environment,
    std::filesystem::path executable,
    int handOver)
    : m_output(root / (name + ".out"))
{
    // Everything the child needs is made before the fork: between fork and exec a copy of a
    // process with other threads may only make async-signal-safe calls (a lock another thread
    // held at the fork, the allocator's for one, stays locked in the child for ever).
    std::vector<std::string> entries{
        "CORVELA_CONFIG_DIR=" + (root / "config").string(), "XDG_STATE_HOME=" + (root / "state").string()};
    // The caller's entries come after the two folders, so one of the same name replaces the
    // default in the merge below.
    entries.insert(entries.end(), environment.begin(), environment.end());
    const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> merged;
    for (char** inherited = environ; *inherited; ++inherited) {
        const std::string entry(*inherited);
        // The inherited entry has to go, not just be followed by the new one: with a name twice in
        // the environment, getenv commonly returns the first.
        const bool replaced = std::any_of(
            entries.begin(), entries.end(), [&](const std::string& own) { return nameOf(own) == nameOf(entry); });
        if (!replaced)
            merged.push_back(entry);
    }
    for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
        // A later entry of the same name wins, as it did when each was put into the environment.
        const bool overridden = std::any_of(
            std::next(entry), entries.end(), [&](const std::string& later) { return nameOf(later) == nameOf(*entry); });
        if (!overridden)
            merged.push_back(*entry);
    }
    // These pointers lead into the strings of `merged`, which must not change from here until the
    // exec.
    std::vector<char*> envp;
    for (std::string& entry : merged)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string file = executable.string();
    char* argv[] = {file.data(), nullptr};
    // Close-on-exec applies to this descriptor only; the copies dup2 makes as standard output and
    // error stay open in the program.
    const int out = ::open(m_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

    m_pid = ::fork();
    // The child shares one file for both outputs and puts `handOver` at 3. If the exec fails it
    // leaves with 127, which status() then reports, and _exit skips the exit handlers copied from
    // the test process.
    if (m_pid == 0) {
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        // dup2 gives a copy without close-on-exec; the descriptor itself, when it is 3 already, loses it.
        if (handOver == 3)
            ::fcntl(3, F_SETFD, 0);
        else if (handOver >= 0)
            ::dup2(handOver, 3);
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    if (out >= 0)
        ::close(out);
}

Program::~Program()
{
    // After a failed fork `m_pid` is -1, and kill would take that as every process it may signal.
    // A child that status() has reaped gets no signal either, as its id may belong to another
    // process by now.
    if (m_pid <= 0 || status())
        return;
    // Asked to quit first, so that it ends its speech servers too.
    ::kill(m_pid, SIGTERM);
    // Polling status() also reaps the child. After SIGKILL, which can't be caught, a blocking wait
    // does that instead.
    if (!eventually([this] { return status().has_value(); }, std::chrono::seconds(10))) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

std::optional<int> Program::status()
{
    int raw = 0;
    // waitpid reports an ended child only once, so the result is kept and later calls don't ask
    // again. While the child runs, WNOHANG makes it return 0 and the status stays empty.
    if (!m_status && ::waitpid(m_pid, &raw, WNOHANG) == m_pid)
        m_status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return m_status;
}

std::string Program::output() const
{
    return Files::readIfPresent(m_output).value_or("");
}

// Orphaned descendants then get this process as their parent instead of init, which is how
// childrenLeft finds them. The setting lasts for the process, so once per suite is enough.
void DesktopProgramTest::SetUpTestSuite()
{
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

void DesktopProgramTest::SetUp()
{
    // The skip returns from here, but GoogleTest still calls TearDown, which therefore checks that
    // `root` was set.
    if (!std::getenv("TAMBLOR_TEST_DESKTOP"))
        GTEST_SKIP() << "needs the desktop session (tests/desktop/session)";
    // mkdtemp writes the chosen name over the X's, so it needs a string it may change.
    std::string pattern = (std::filesystem::temp_directory_path() / "tamblor-shell-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    std::filesystem::create_directories(root / "state" / "tamblor");
    Files::writeAtomically(root / "state" / "tamblor" / "defaults.json", "{\"didShowWelcome\": true}");
    std::filesystem::create_directories(root / "config" / "models");
}

void DesktopProgramTest::TearDown()
{
    if (!root.empty())
        std::filesystem::remove_all(root);
    // A key the program moved from a test's .env into the session's keyring would stay there for
    // the tests after it, whose clean-up would then call the real service with it.
    if (std::getenv("TAMBLOR_TEST_KEYRING"))
        commandOutput("timeout 10 secret-tool clear service '" + std::string(KeyStore::service) + "' 2>/dev/null");
}

// Being a link, it goes with `root` while the model it points to stays for other tests. A second
// call in one test throws, as the name is taken.
void DesktopProgramTest::installModel(const std::filesystem::path& model) const
{
    std::filesystem::create_symlink(model, root / "config" / "models" / "ggml-small.en-q8_0.bin");
}

std::string DesktopProgramTest::log() const
{
    return Files::readIfPresent(root / "state" / "tamblor" / "Tamblor.log").value_or("");
}

// Counts lines, not occurrences: a line with the text twice adds 1. A test can compare counts
// taken before and after an action.
std::size_t DesktopProgramTest::logged(const std::string& text) const
{
    std::istringstream lines(log());
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line);)
        count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

int DesktopProgramTest::serverPid() const
{
    // atoi stops at the space, so "4711 4650" gives 4711. Without a pid file the result is 0,
    // which kill would take for the caller's own process group.
    return std::atoi(Files::readIfPresent(pidFile()).value_or("0").c_str());
}

void WindowManagedProgramTest::SetUp()
{
    DesktopProgramTest::SetUp();
    // The base's skip returns only from the base's SetUp, so without this check openbox would be
    // started for a skipped test.
    if (IsSkipped())
        return;
    m_openbox = ::fork();
    if (m_openbox == 0) {
        ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // A failure here keeps the test body from running, but TearDown still follows and stops
    // openbox.
    ASSERT_TRUE(test::WindowManager::manages());
}

void WindowManagedProgramTest::TearDown()
{
    // `m_openbox` is still -1 after a skip. The wait lets this window manager end before the next
    // test starts its own.
    if (m_openbox > 0) {
        ::kill(m_openbox, SIGTERM);
        ::waitpid(m_openbox, nullptr, 0);
    }
    DesktopProgramTest::TearDown();
}

} // namespace tamblor::testing
