#include "settings/Log.h"

#include "settings/Paths.h"
#include "support/Files.h"
#include "support/SerialQueue.h"
#include "support/Text.h"

#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <mutex>
#include <sys/stat.h>
#include <syslog.h>

namespace tamblor::Log {

namespace {

// A file larger than this is moved aside before the next line (exactly this size is kept).
constexpr std::uintmax_t rotationSize = 2'000'000;

struct DrainAtExit {
    ~DrainAtExit();
};

// The log's own queue. It is never destroyed, so a line logged late during exit (from another
// static's destructor) still has a queue; at exit the lines queued by then are written out.
SerialQueue& queue()
{
    static SerialQueue* const instance = new SerialQueue(nullptr, "corvela.log");
    static DrainAtExit drainAtExit;
    return *instance;
}

DrainAtExit::~DrainAtExit()
{
    queue().waitForIdle();
}

void openSystemLog()
{
    static std::once_flag once;
    std::call_once(once, [] { ::openlog("local.corvela", LOG_NDELAY, LOG_USER); });
}

std::string timestamp(std::chrono::system_clock::time_point now)
{
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(millis / 1000 - (millis % 1000 < 0 ? 1 : 0));
    const long fraction = static_cast<long>(((millis % 1000) + 1000) % 1000);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}", local.tm_year + 1900, local.tm_mon + 1,
        local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, fraction);
}

// Escapes every control character (C0, DEL, C1, and the Unicode line and paragraph separators)
// and every byte that is not UTF-8, so one message always stays on one line of the file.
std::string escaped(std::string_view message)
{
    std::string out;
    out.reserve(message.size());
    for (std::size_t pos = 0; pos < message.size();) {
        const Text::CodePoint c = Text::decode(message, pos);
        if (!c.valid)
            out += fmt::format("\\x{:02x}", static_cast<unsigned char>(message[pos]));
        else if (c.value == '\n')
            out += "\\n";
        else if (c.value == '\r')
            out += "\\r";
        else if (c.value == '\t')
            out += "\\t";
        else if (c.value < 0x20 || c.value == 0x7F)
            out += fmt::format("\\x{:02x}", static_cast<unsigned>(c.value));
        else if ((c.value >= 0x80 && c.value <= 0x9F) || c.value == 0x2028 || c.value == 0x2029)
            out += fmt::format("\\u{:04x}", static_cast<unsigned>(c.value));
        else
            out.append(message.substr(pos, c.length));
        pos += c.length;
    }
    return out;
}

// The log's own folder is private; one that already existed with a looser mode is closed too (only
// that folder, never the state folder around it).
void makeFolderPrivate(const std::filesystem::path& folder)
{
    struct stat info {};
    if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
        && (info.st_mode & 0077) != 0)
        ::chmod(folder.c_str(), info.st_mode & 0700);
}

// Runs on the log queue: rotate when the file has grown past the limit, then append the line.
void writeLine(const std::string& line)
{
    const std::filesystem::path& file = Paths::logFile();
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (!error && size > rotationSize) {
        auto previous = file;
        previous.replace_filename("Tamblor.previous.log");
        std::filesystem::remove(previous, error);
        std::filesystem::rename(file, previous, error);
        if (error)
            std::filesystem::remove(file, error);
        else
            ::chmod(previous.c_str(), 0600); // the file may have been looser than that before
    }
    Files::createDirectories(file.parent_path(), Files::Access::Private);
    makeFolderPrivate(file.parent_path());
    try {
        // A line cut off by a crash must not swallow the first line of this run.
        Files::append(file, line, Files::Access::Private, true);
    } catch (const std::exception&) {
        // A failed log write is not reported anywhere, least of all to the log.
    }
}

void write(std::string_view level, int priority, std::string_view message)
{
    const std::string text = escaped(message);
    std::string line = fmt::format("{} [{}] {}\n", timestamp(std::chrono::system_clock::now()), level, text);
    queue().execute([line = std::move(line)] { writeLine(line); });
    openSystemLog();
    ::syslog(priority, "%s", text.c_str());
}

} // namespace

void info(std::string_view message)
{
    write("INFO", LOG_INFO, message);
}

void error(std::string_view message)
{
    write("ERROR", LOG_ERR, message);
}

namespace detail {

void waitForWrites()
{
    queue().waitForIdle();
}

} // namespace detail
} // namespace tamblor::Log
