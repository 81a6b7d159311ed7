#include "app/KeptRecordingFiles.h"

#include "settings/Log.h"
#include "support/Descriptor.h"
#include "support/Error.h"
#include "support/UnheldFiles.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamblor::KeptRecordingFiles {

namespace {

constexpr std::string_view earlierName = "kept-recording.wav";
constexpr std::string_view prefix = "kept-recording-";
constexpr std::string_view suffix = ".wav";
constexpr std::size_t headerSize = 44;
constexpr std::uintmax_t bytesPerSecond = 2 * AudioRecorder::sampleRate;

class Refused final : public Error {
public:
    using Error::Error;
};

std::uint32_t readLE(std::string_view bytes, std::size_t at, std::size_t width)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

std::string tooLarge(std::uintmax_t longest)
{
    return fmt::format(
        "larger than a recording of {:.0f}s", static_cast<double>(longest - headerSize) / bytesPerSecond);
}

// The whole file, opened in `folder` as a regular file without following a link or blocking.
std::string readRegular(int folder, const std::string& name, std::uintmax_t longest)
{
    const Descriptor file(::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0)
        throw Refused(errno == ELOOP ? "a link" : std::strerror(errno));
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        throw Refused(std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        throw Refused(S_ISDIR(info.st_mode) ? "a folder" : "not a regular file");
    if (static_cast<std::uintmax_t>(info.st_size) > longest)
        throw Refused(tooLarge(longest));
    std::string content(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t count = ::read(file.get(), content.data() + done, content.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw Refused(std::strerror(errno));
        if (count == 0)
            break;
        done += static_cast<std::size_t>(count);
    }
    content.resize(done);
    // It grew after the look at its size: no file the program wrote does.
    char extra = 0;
    if (::read(file.get(), &extra, 1) > 0)
        throw Refused(tooLarge(longest));
    return content;
}

// What stands under the name, looked at without following a link: empty for a regular file.
std::string kindOf(int folder, const std::string& name, bool& isFolder)
{
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::strerror(errno);
    isFolder = S_ISDIR(info.st_mode);
    if (S_ISLNK(info.st_mode))
        return "a link";
    if (isFolder)
        return "a folder";
    if (!S_ISREG(info.st_mode))
        return "not a regular file";
    return {};
}

// A recording older than those kept: removed unread.
void letGo(int folder, const std::string& name, std::size_t keepAtMost)
{
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    const double seconds = info.st_size > static_cast<off_t>(headerSize)
        ? static_cast<double>(info.st_size - static_cast<off_t>(headerSize)) / bytesPerSecond
        : 0.0;
    if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) {
        Log::error("Couldn't remove the kept recording " + name + ": " + std::strerror(errno));
        return;
    }
    Log::info(fmt::format("Let go of the kept recording of an earlier dictation ({:.1f}s): at most {} unfinished "
                          "dictations are kept",
        seconds, keepAtMost));
}

void refuse(int folder, const std::string& name, const std::string& reason, bool isFolder)
{
    const std::string line = "Couldn't read the kept recording " + name + " (" + reason + ")";
    if (isFolder) {
        Log::error(line + "; left it in place");
    } else if (::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT) {
        Log::error(line + "; removed it");
    } else {
        Log::error(line + "; couldn't remove it: " + std::strerror(errno));
    }
}

} // namespace

std::string name(std::chrono::system_clock::time_point at, std::uint32_t n)
{
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    return fmt::format("{}{:016}-{}{}", prefix, std::max<std::int64_t>(milliseconds, 0), n, suffix);
}

bool isKept(std::string_view name)
{
    return name == earlierName || (name.starts_with(prefix) && name.ends_with(suffix));
}

std::uintmax_t longestBytes(double longestRecordingSeconds)
{
    const double seconds = std::isfinite(longestRecordingSeconds) ? std::clamp(longestRecordingSeconds, 0.0, 1e6) : 0;
    return headerSize + static_cast<std::uintmax_t>(std::ceil(seconds + 1)) * bytesPerSecond;
}

AudioRecorder::Samples decode(std::string_view wav)
{
    const auto isOurs = [wav] {
        return wav.size() >= headerSize && wav.substr(0, 4) == "RIFF" && wav.substr(8, 8) == "WAVEfmt "
            && readLE(wav, 16, 4) == 16 && readLE(wav, 20, 2) == 1 && readLE(wav, 22, 2) == 1
            && readLE(wav, 24, 4) == AudioRecorder::sampleRate && readLE(wav, 34, 2) == 16
            && wav.substr(36, 4) == "data";
    };
    if (!isOurs())
        throw Refused("not a recording of this program");
    const std::uint32_t size = readLE(wav, 40, 4);
    if (size == 0)
        throw Refused("no audio");
    if (size % 2 != 0)
        throw Refused("not a recording of this program");
    const std::size_t held = wav.size() - headerSize;
    if (held < size)
        throw Refused(fmt::format("cut off: its header gives {:.1f}s, the file holds {:.1f}s",
            static_cast<double>(size) / bytesPerSecond, static_cast<double>(held) / bytesPerSecond));
    AudioRecorder::Samples samples(size / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto bits = static_cast<std::uint16_t>(readLE(wav, headerSize + 2 * i, 2));
        samples[i] = static_cast<float>(static_cast<std::int16_t>(bits)) / 32767.0f;
    }
    return samples;
}

std::vector<Restored> restore(const std::filesystem::path& folder,
    std::uintmax_t longestBytes,
    const std::set<std::string>& skip,
    std::size_t keepAtMost)
{
    std::vector<Restored> restored;
    try {
        // What an atomic write cut off by a crash left (".kept-recording-….wav.tmp-…").
        Files::removeUnheldFiles(folder, [](std::string_view name) {
            const std::size_t temporary = name.find(".tmp-");
            return name.starts_with('.') && temporary != std::string_view::npos
                && isKept(name.substr(1, temporary - 1));
        });
        const Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (directory.get() < 0)
            return restored;
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            std::string name = entry.path().filename().string();
            if (isKept(name) && !skip.contains(name))
                names.push_back(std::move(name));
        }
        // The earlier single name first: older than any named by its time.
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            return std::pair(a != earlierName, a) < std::pair(b != earlierName, b);
        });
        // The newest first: once enough are read, the older ones are let go without being read.
        for (auto each = names.rbegin(); each != names.rend(); ++each) {
            const std::string& name = *each;
            bool isFolder = false;
            std::string problem = kindOf(directory.get(), name, isFolder);
            if (problem.empty() && restored.size() >= keepAtMost) {
                letGo(directory.get(), name, keepAtMost);
                continue;
            }
            if (problem.empty()) {
                try {
                    restored.push_back({name, decode(readRegular(directory.get(), name, longestBytes))});
                    continue;
                } catch (const Error& refusal) {
                    problem = refusal.description();
                } catch (const std::bad_alloc&) {
                    problem = "not enough memory to read it";
                } catch (const std::length_error&) {
                    problem = "not enough memory to read it";
                }
            }
            refuse(directory.get(), name, problem, isFolder);
        }
    } catch (const std::exception& failure) {
        Log::error(std::string("Couldn't read the kept recordings: ") + failure.what());
    }
    std::reverse(restored.begin(), restored.end());
    return restored;
}

} // namespace tamblor::KeptRecordingFiles
