/*
 * Finds build identities by scanning the raw bytes of a file, and uses that to tell whether a
 * program's executables come from one build. in() reads through a sliding buffer and hands each
 * filled stretch to collect(), which gathers matches in a set, so an identity that occurs twice
 * counts once. checkOneBuild() runs in() on three executables and compares the results.
 */
#include "update/BuildIdentities.h"

#include "support/Files.h"
#include "support/ProgramLayout.h"
#include "update/UpdateError.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamblor::BuildIdentities {
namespace {

constexpr std::string_view mark = "tamblor build ";
constexpr std::size_t digits = 64;

bool isHexDigit(char c)
{
    // Upper-case digits don't count, so a mark followed by them is no identity.
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// The identities that start in `text` before `end` (the rest is kept for the next piece).
void collect(std::string_view text, std::size_t end, std::set<std::string>& found)
{
    // `end` limits only where an identity starts; its digits may run past it, up to the end of
    // `text`.
    for (auto at = text.find(mark); at != std::string_view::npos && at < end; at = text.find(mark, at + 1)) {
        const std::string_view candidate = text.substr(at + mark.size(), digits);
        // substr() shortens what it returns at the end of the text, so the size is tested too: a
        // mark with 63 digits after it isn't taken.
        if (candidate.size() == digits && std::all_of(candidate.begin(), candidate.end(), isHexDigit))
            found.insert(std::string(text.substr(at, mark.size() + digits)));
    }
}

} // namespace

std::set<std::string> in(const std::filesystem::path& file)
{
    // With O_NOFOLLOW, a symbolic link as the last part of the path fails to open.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw FileError("Couldn't read " + file.string() + ": " + std::strerror(errno));
    // Read in pieces that overlap by one identity's length, so that none is cut in two unseen.
    constexpr std::size_t overlap = mark.size() + digits;
    // At most 14 + 64 = 78 bytes are kept between rounds, so each read has at least 1 MiB of room.
    // A read of zero bytes would look like the end of the file.
    std::vector<char> buffer((1 << 20) + overlap);
    std::size_t kept = 0;
    std::set<std::string> found;
    for (;;) {
        const ssize_t count = ::read(fd, buffer.data() + kept, buffer.size() - kept);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            // Saved first, because close() may change errno.
            const int error = errno;
            ::close(fd);
            throw FileError("Couldn't read " + file.string() + ": " + std::strerror(error));
        }
        const std::size_t filled = kept + static_cast<std::size_t>(count);
        const std::string_view text(buffer.data(), filled);
        if (count == 0) {
            collect(text, filled, found);
            break;
        }
        // An identity that starts in the last `overlap` bytes may go on in the next piece.
        const std::size_t settled = filled > overlap ? filled - overlap : 0;
        // With 1000 bytes filled, `settled` is 922: an identity starting at 921 ends within the
        // text and is taken now, one starting at 922 is moved to the front and found in the next
        // round.
        collect(text, settled, found);
        std::memmove(buffer.data(), buffer.data() + settled, filled - settled);
        kept = filled - settled;
    }
    ::close(fd);
    return found;
}

void checkOneBuild(const std::filesystem::path& folder)
{
    const std::string partsFolder = ProgramLayout::partsFolder;
    const std::array<std::string, 3> executables = {ProgramLayout::start().string(),
        partsFolder + "/" + ProgramLayout::commandLinePart, partsFolder + "/" + ProgramLayout::desktopPart};
    std::set<std::string> identities;
    for (const std::string& executable : executables) {
        // lstat() doesn't follow a link, so a link to a proper executable is refused as well.
        struct stat status {};
        if (::lstat((folder / executable).c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            throw UpdateError("the download has no " + executable + ".");
        const std::set<std::string> found = in(folder / executable);
        // None is as wrong as two: either way the file can't be tied to one build.
        if (found.size() != 1)
            throw UpdateError::partsOfTwoBuilds();
        identities.insert(*found.begin());
    }
    if (identities.size() != 1)
        throw UpdateError::partsOfTwoBuilds();
}

} // namespace tamblor::BuildIdentities
