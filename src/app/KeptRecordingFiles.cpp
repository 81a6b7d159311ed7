/*
 * Names, reads and checks kept recordings and the JSON descriptions beside them, and brings back
 * the newest ones at start. Restoring lists the folder, walks the recordings from the newest to
 * the oldest until it has enough, and checks the content of each one it reads. A file that fails a
 * check raises Refused, which the loop turns into a log line and a removal, so one bad file
 * doesn't stop the others. The age of a recording comes from its name alone, so the format of the
 * names must keep sorting by time.
 */
#include "app/KeptRecordingFiles.h"

#include "settings/Log.h"
#include "support/Descriptor.h"
#include "support/Error.h"
#include "support/UnheldFiles.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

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
constexpr std::string_view factsSuffix = ".json";
// A description holds at most a dictation's text: far less than this.
constexpr std::uintmax_t factsLimit = 4 * 1024 * 1024;
// The length of the one WAV header that decode accepts; the samples start right behind it.
constexpr std::size_t headerSize = 44;
constexpr std::uintmax_t bytesPerSecond = 2 * AudioRecorder::sampleRate;

// Its text ends up in brackets in a log line, as in "Couldn't read the kept recording x.wav (a
// link); removed it", so reasons are short phrases and not sentences.
class Refused final : public Error {
public:
    using Error::Error;
};

// Puts bytes together with the lowest first: 0x34 0x12 gives 0x1234. The width is at most 4, and
// the caller must know that the bytes are there.
std::uint32_t readLE(std::string_view bytes, std::size_t at, std::size_t width)
{
    std::uint32_t value = 0;
    // By way of unsigned char, because a plain char of 0xFF may be negative and would fill the
    // higher bytes with ones.
    for (std::size_t i = 0; i < width; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

// Takes the header off again before dividing, so a limit of 44 bytes plus 61 seconds of audio
// reads as "61s".
std::string tooLarge(std::uintmax_t longest)
{
    return fmt::format(
        "larger than a recording of {:.0f}s", static_cast<double>(longest - headerSize) / bytesPerSecond);
}

// The whole file, opened in `folder` as a regular file without following a link or blocking.
std::string readRegular(int folder, const std::string& name, std::uintmax_t longest, const std::string& tooLong)
{
    // O_NOFOLLOW makes a link fail with ELOOP, which gets its own wording below. O_NONBLOCK keeps
    // a named pipe under this name from holding up the open until a writer comes.
    const Descriptor file(::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0)
        throw Refused(errno == ELOOP ? "a link" : std::strerror(errno));
    struct stat info {};
    // Asked of the open descriptor and not of the name, so the checks and the read concern the
    // same file even if the name is replaced in between.
    if (::fstat(file.get(), &info) != 0)
        throw Refused(std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        throw Refused(S_ISDIR(info.st_mode) ? "a folder" : "not a regular file");
    // Comes before the buffer is allocated, so an oversized file costs no memory.
    if (static_cast<std::uintmax_t>(info.st_size) > longest)
        throw Refused(tooLong);
    std::string content(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t count = ::read(file.get(), content.data() + done, content.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw Refused(std::strerror(errno));
        // The file shrank after its size was taken. The resize below drops the unfilled zeros, and
        // the decoder judges what is left.
        if (count == 0)
            break;
        done += static_cast<std::size_t>(count);
    }
    content.resize(done);
    // It grew after the look at its size: no file the program wrote does.
    char extra = 0;
    if (::read(file.get(), &extra, 1) > 0)
        throw Refused(tooLong);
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

// Removes a recording's description, when there is one.
void removeFacts(int folder, const std::string& recording)
{
    const std::string facts = factsName(recording);
    // A plain dictation has no description, so ENOENT is no error here.
    if (::unlinkat(folder, facts.c_str(), 0) != 0 && errno != ENOENT)
        Log::error("Couldn't remove " + facts + ": " + std::strerror(errno));
}

// A recording older than those kept: removed unread.
void letGo(int folder, const std::string& name, std::size_t keepAtMost)
{
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    // Worked out from the size alone, since the file isn't read. A file no longer than its header
    // counts as 0 seconds instead of a negative length.
    const double seconds = info.st_size > static_cast<off_t>(headerSize)
        ? static_cast<double>(info.st_size - static_cast<off_t>(headerSize)) / bytesPerSecond
        : 0.0;
    // The recording goes before its description, so one that can't be removed keeps its
    // description for the next start.
    if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) {
        Log::error("Couldn't remove the kept recording " + name + ": " + std::strerror(errno));
        return;
    }
    removeFacts(folder, name);
    Log::info(fmt::format("Let go of the kept recording of an earlier dictation ({:.1f}s): at most {} unfinished "
                          "dictations are kept",
        seconds, keepAtMost));
}

// Logs the refusal together with what became of the file. A folder stays, with whatever it holds;
// for a link, the link itself is removed and its target is left alone.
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

// The recording of `name` and its description, when it has one.
Restored readRecording(int folder, const std::string& name, std::uintmax_t longest, bool hasFacts)
{
    Restored restored{name, decode(readRegular(folder, name, longest, tooLarge(longest))), {}};
    if (hasFacts) {
        const std::string facts = factsName(name);
        try {
            restored.facts = decodeFacts(readRegular(folder, facts, factsLimit, "larger than a description"));
        } catch (const Error& refusal) {
            // A bad description refuses its recording too, and restore then removes both. The
            // description's name goes in front because the log line names only the recording.
            throw Refused(facts + ": " + refusal.description());
        }
    }
    return restored;
}

// Takes 5 but not -5, 5.0 or "5": the parser marks only whole numbers without a minus sign as
// unsigned.
std::uint64_t unsignedOf(const nlohmann::json& value)
{
    if (!value.is_number_unsigned())
        throw Refused("\"typed\" is no count of characters");
    return value.get<std::uint64_t>();
}

} // namespace

// The time is padded to 16 digits so that names sort by time as plain text; unpadded, 999 would
// come after 1000. For 1700000000000 ms and n = 2 the name is
// "kept-recording-0001700000000000-2.wav". A time before the epoch counts as 0, which keeps a
// minus sign out of the name.
std::string name(std::chrono::system_clock::time_point at, std::uint32_t n)
{
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    return fmt::format("{}{:016}-{}{}", prefix, std::max<std::int64_t>(milliseconds, 0), n, suffix);
}

// Looks only at the two ends, so "kept-recording-x.wav" counts as well. Temporary files don't, as
// their names begin with a dot.
bool isKept(std::string_view name)
{
    return name == earlierName || (name.starts_with(prefix) && name.ends_with(suffix));
}

// "kept-recording-5.wav" gives "kept-recording-5.json". The earlier single name gives
// "kept-recording.json", which isFacts turns down for want of the hyphen, so restore reads no
// description for it.
std::string factsName(std::string_view recordingName)
{
    std::string_view stem = recordingName;
    if (stem.ends_with(suffix))
        stem.remove_suffix(suffix.size());
    return std::string(stem) + std::string(factsSuffix);
}

bool isFacts(std::string_view name)
{
    return name.starts_with(prefix) && name.ends_with(factsSuffix);
}

std::optional<std::string> encode(const RecordingFacts& facts)
{
    // No text means that no description is needed: readRecording leaves the default facts for a
    // recording without one.
    if (facts.isPlain())
        return std::nullopt;
    nlohmann::ordered_json json;
    json["kind"] = facts.kind == RecordingFacts::Kind::note ? "note" : "dictation";
    if (facts.appendTo)
        json["appendTo"] = facts.appendTo->toString(QUuid::WithoutBraces).toUpper().toStdString();
    // The two keys are written together or not at all; decodeFacts refuses one without the other.
    if (facts.typed) {
        json["text"] = facts.typed->text;
        json["typed"] = facts.typed->characters;
    }
    return json.dump(2) + "\n";
}

RecordingFacts decodeFacts(std::string_view text)
{
    // The last argument turns parse exceptions off: broken text comes back as discarded and gets
    // the same refusal as valid JSON that is no object.
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        throw Refused("not a description of this program");
    RecordingFacts facts;
    const auto kind = json.find("kind");
    // A missing kind leaves the default, while an unknown one is refused and not taken for a
    // dictation.
    if (kind != json.end()) {
        if (*kind == "note")
            facts.kind = RecordingFacts::Kind::note;
        else if (*kind != "dictation")
            throw Refused("no kind of recording of this program");
    }
    if (const auto appendTo = json.find("appendTo"); appendTo != json.end()) {
        // A value that isn't a string and a string that isn't an id both end as the null id, so
        // one test refuses both.
        const QUuid id
            = appendTo->is_string() ? QUuid::fromString(QString::fromStdString(appendTo->get<std::string>())) : QUuid();
        if (id.isNull())
            throw Refused("\"appendTo\" names no note");
        facts.appendTo = id;
    }
    const auto typedText = json.find("text");
    const auto typed = json.find("typed");
    // True when exactly one of the two is missing.
    if ((typedText == json.end()) != (typed == json.end()))
        throw Refused("a typed part needs both \"text\" and \"typed\"");
    if (typedText != json.end()) {
        if (!typedText->is_string())
            throw Refused("\"text\" is no text");
        RecordingFacts::Typed part{typedText->get<std::string>(), 0};
        const std::uint64_t characters = unsignedOf(*typed);
        // Compared while still 64 bits wide, so a huge count can't shrink into a valid one in the
        // cast below. A count equal to the total passes: the text was typed to its end.
        if (characters > part.total())
            throw Refused("more typed than the text holds");
        part.characters = static_cast<std::size_t>(characters);
        facts.typed = std::move(part);
    }
    return facts;
}

std::uintmax_t longestBytes(double longestRecordingSeconds)
{
    // std::clamp would hand NaN back, and casting that to an integer is undefined, so values that
    // aren't finite become 0 first. The upper bound keeps the byte count far from overflowing.
    const double seconds = std::isfinite(longestRecordingSeconds) ? std::clamp(longestRecordingSeconds, 0.0, 1e6) : 0;
    // Adds a second of margin and rounds up: 60.5 s becomes 61.5 and then 62 seconds of audio,
    // plus the header.
    return headerSize + static_cast<std::uintmax_t>(std::ceil(seconds + 1)) * bytesPerSecond;
}

AudioRecorder::Samples decode(std::string_view wav)
{
    const auto isOurs = [wav] {
        // The size is tested first because the reads behind it need all 44 bytes. The fields pin
        // down one layout, uncompressed 16-bit mono at the recorder's rate with the audio directly
        // behind the header; a valid WAV with another chunk in between is refused.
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
    // A sample takes two bytes, so an odd size can't be a whole number of them.
    if (size % 2 != 0)
        throw Refused("not a recording of this program");
    const std::size_t held = wav.size() - headerSize;
    // Too few bytes refuse the file, while extra ones are ignored: with 4000 in the header, 3000
    // held is cut off and 5000 held gives 2000 samples.
    if (held < size)
        throw Refused(fmt::format("cut off: its header gives {:.1f}s, the file holds {:.1f}s",
            static_cast<double>(size) / bytesPerSecond, static_cast<double>(held) / bytesPerSecond));
    AudioRecorder::Samples samples(size / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The cast to a signed type brings the sign back: the bytes 00 80 read as 32768 and become
        // -32768. Dividing by 32767 maps the largest sample to exactly 1.0 and that lowest one to
        // just under -1.
        const auto bits = static_cast<std::uint16_t>(readLE(wav, headerSize + 2 * i, 2));
        samples[i] = static_cast<float>(static_cast<std::int16_t>(bits)) / 32767.0f;
    }
    return samples;
}

// Returns at most keepAtMost recordings, oldest first. The recordings named in skip are neither
// read nor removed, and their descriptions stay too. An exception that ends the work early is
// logged, and what was read before it is still returned.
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
            if (!name.starts_with('.') || temporary == std::string_view::npos)
                return false;
            // The part between the leading dot and ".tmp-": ".kept-recording-5.wav.tmp-x" gives
            // "kept-recording-5.wav". Temporaries of other files in the folder don't match and
            // stay.
            const std::string_view written = name.substr(1, temporary - 1);
            return isKept(written) || isFacts(written);
        });
        // The looks, reads and removals in the loops below go through this descriptor, so they
        // stay in one folder even if its path comes to name another.
        const Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (directory.get() < 0)
            return restored;
        std::vector<std::string> names;
        std::set<std::string> facts;
        std::error_code error;
        // Names are gathered before any recording is removed, since it is unspecified whether a
        // running iterator notices files that go meanwhile.
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            std::string name = entry.path().filename().string();
            if (isKept(name) && !skip.contains(name))
                names.push_back(std::move(name));
            else if (isFacts(name))
                facts.insert(std::move(name));
        }
        // Otherwise the last loop would take the descriptions of skipped recordings for orphans
        // and remove them.
        for (const std::string& own : skip)
            facts.erase(factsName(own));
        // The earlier single name first: older than any named by its time.
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            // false sorts before true, which puts the earlier name in front. As plain text it
            // would come last, because "-" sorts before ".", and would pass for the newest.
            return std::pair(a != earlierName, a) < std::pair(b != earlierName, b);
        });
        // The newest first: once enough are read, the older ones are let go without being read.
        for (auto each = names.rbegin(); each != names.rend(); ++each) {
            const std::string& name = *each;
            // Taking the description out of the set accounts for it; what is left after the loop
            // has no recording.
            const bool hasFacts = facts.erase(factsName(name)) > 0;
            bool isFolder = false;
            std::string problem = kindOf(directory.get(), name, isFolder);
            // Only recordings that were read count towards the limit: with a limit of 3 and a
            // damaged newest one, the three behind it are still offered. Links and folders go on
            // to the refusal even when enough are read.
            if (problem.empty() && restored.size() >= keepAtMost) {
                letGo(directory.get(), name, keepAtMost);
                continue;
            }
            if (problem.empty()) {
                try {
                    restored.push_back(readRecording(directory.get(), name, longestBytes, hasFacts));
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
            // A folder stays in place, and so does the description beside it.
            if (hasFacts && !isFolder)
                removeFacts(directory.get(), name);
        }
        // Descriptions whose recording has gone: a crash came between the two files.
        for (const std::string& name : facts) {
            bool isFolder = false;
            const std::string kind = kindOf(directory.get(), name, isFolder);
            refuse(directory.get(), name, kind.empty() ? "no recording beside it" : kind, isFolder);
        }
    } catch (const std::exception& failure) {
        Log::error(std::string("Couldn't read the kept recordings: ") + failure.what());
    }
    std::reverse(restored.begin(), restored.end());
    return restored;
}

} // namespace tamblor::KeptRecordingFiles
