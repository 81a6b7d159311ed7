/*
 * Answers lookups of installed applications from the desktop files in a list of folders. A lookup
 * takes m_mutex, lets refreshIfChanged compare the folders' modification times with those of the
 * last reading, and then searches m_entries. When a time differs, everything is read again through
 * parse, and m_byId, which holds positions in m_entries, is rebuilt along with it. Results are
 * handed out as copies, so a later rereading can't change what a caller holds.
 */
#include "platform/linux/XdgApplicationIndex.h"

#include "support/Files.h"
#include "support/Text.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <set>
#include <system_error>

namespace tamblor {
namespace {

namespace fs = std::filesystem;

// Unset and empty variables look the same to the callers, which treat both as not given.
std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The escapes of a desktop-entry string value: \s \n \t \r \\.
std::string unescaped(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash that ends the value has nothing to escape and is kept; the test also keeps
        // the ++i below in range.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[++i]) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            // An unknown escape keeps its backslash, so \x stays the two characters \x.
            out += '\\';
            out += value[i];
        }
    }
    return out;
}

// A folder whose time can't be read gives none. Two such answers compare equal, so a folder that
// stays missing causes no rereading, while one that appears or goes away does.
std::optional<fs::file_time_type> modified(const fs::path& folder)
{
    std::error_code error;
    const auto time = fs::last_write_time(folder, error);
    if (error)
        return std::nullopt;
    return time;
}

std::string withoutDesktopSuffix(std::string_view id)
{
    // 8 is the length of ".desktop": "editor.desktop" becomes "editor", and an id without the
    // suffix passes unchanged.
    if (id.ends_with(".desktop"))
        id.remove_suffix(8);
    return std::string(id);
}

} // namespace

XdgApplicationIndex::XdgApplicationIndex(std::vector<fs::path> folders, std::string messagesLocale)
    : m_folders(std::move(folders))
    , m_localeKeys(localeKeys(messagesLocale))
{
}

std::unique_ptr<XdgApplicationIndex> XdgApplicationIndex::forThisSession()
{
    return std::make_unique<XdgApplicationIndex>(standardFolders(), sessionMessagesLocale());
}

std::vector<fs::path> XdgApplicationIndex::standardFolders()
{
    std::vector<fs::path> dataFolders;
    fs::path dataHome = environment("XDG_DATA_HOME");
    // An unset, empty or relative XDG_DATA_HOME falls back to .local/share under HOME. Without
    // HOME the path stays empty, and both of the user's own folders are left out below.
    if (!dataHome.is_absolute()) {
        const std::string home = environment("HOME");
        dataHome = home.empty() ? fs::path() : fs::path(home) / ".local/share";
    }
    if (!dataHome.empty())
        dataFolders.push_back(dataHome);
    std::string dirs = environment("XDG_DATA_DIRS");
    if (dirs.empty())
        dirs = "/usr/local/share:/usr/share";
    std::size_t start = 0;
    // The pieces between colons, in order. For "/a:/b" start goes 0, 3, 6 and the loop ends, as 6
    // is past the size of 5. After a trailing colon start equals the size, which substr still
    // accepts; the empty piece isn't absolute and is dropped.
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const fs::path dir = dirs.substr(start, end - start);
        if (dir.is_absolute())
            dataFolders.push_back(dir);
        start = end + 1;
    }
    // The Flatpak folders come last because the order is the precedence: an id in an earlier
    // folder hides the same id here.
    if (!dataHome.empty())
        dataFolders.push_back(dataHome / "flatpak/exports/share");
    dataFolders.emplace_back("/var/lib/flatpak/exports/share");

    std::vector<fs::path> folders;
    std::set<fs::path> listed;
    for (const fs::path& data : dataFolders) {
        // Normalised so that two spellings of one folder, such as "/usr/./share" and "/usr/share",
        // count as the same. A repeated folder keeps its first, strongest place.
        fs::path folder = (data / "applications").lexically_normal();
        if (listed.insert(folder).second)
            folders.push_back(std::move(folder));
    }
    return folders;
}

std::string XdgApplicationIndex::sessionMessagesLocale()
{
    // A variable set to an empty string counts as unset, and the next one is asked.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const std::string value = environment(name);
        if (!value.empty())
            return value;
    }
    return {};
}

// From the most to the least specific key: "sr_RS.UTF-8@latin" gives "sr_RS@latin", "sr_RS",
// "sr@latin" and "sr". parse relies on this order to rank the names it meets.
std::vector<std::string> XdgApplicationIndex::localeKeys(std::string_view locale)
{
    // lang_COUNTRY.ENCODING@MODIFIER: the encoding is never part of a key.
    std::string_view modifier;
    // The modifier is cut off first because it stands behind the encoding; cutting at the dot
    // first would lose it too.
    if (const auto at = locale.find('@'); at != std::string_view::npos) {
        modifier = locale.substr(at + 1);
        locale = locale.substr(0, at);
    }
    if (const auto dot = locale.find('.'); dot != std::string_view::npos)
        locale = locale.substr(0, dot);
    std::string_view language = locale;
    std::string_view country;
    if (const auto underscore = locale.find('_'); underscore != std::string_view::npos) {
        language = locale.substr(0, underscore);
        country = locale.substr(underscore + 1);
    }
    // The encoding is gone by now, so "C.UTF-8" also ends here. Without keys, parse takes no
    // localised name.
    if (language.empty() || language == "C" || language == "POSIX")
        return {};
    const std::string lang(language);
    std::vector<std::string> keys;
    if (!country.empty() && !modifier.empty())
        keys.push_back(lang + "_" + std::string(country) + "@" + std::string(modifier));
    if (!country.empty())
        keys.push_back(lang + "_" + std::string(country));
    if (!modifier.empty())
        keys.push_back(lang + "@" + std::string(modifier));
    keys.push_back(lang);
    return keys;
}

// Reads the main group line by line, skipping what stands before it. When a plain key is repeated,
// its last line counts.
std::optional<DesktopEntry>
XdgApplicationIndex::parse(std::string_view text, std::string id, const std::vector<std::string>& localeKeys)
{
    DesktopEntry entry;
    entry.id = std::move(id);
    bool inMainGroup = false;
    bool hidden = false;
    std::string type;
    std::size_t bestLocale = localeKeys.size();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r'))
            line.remove_suffix(1); // a file written with CR LF line ends
        line = Text::trimmedBlanks(line);
        // Moved on before the first continue, so that a skipped line can't be read again forever.
        start = end + 1;
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            if (inMainGroup)
                break; // only the first group describes the application
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        // Split at the first equals sign, so the value may hold more of them.
        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view key = Text::trimmedBlanks(line.substr(0, equals));
        const std::string value = unescaped(Text::trimmedBlanks(line.substr(equals + 1)));
        if (key == "Name") {
            entry.name = value;
        } else if (key.starts_with("Name[") && key.ends_with("]")) {
            // Takes what stands between the brackets: "Name[de]" has 8 characters, so 8 - 6 = 2
            // are taken from position 5, giving "de".
            const std::string_view locale = key.substr(5, key.size() - 6);
            // bestLocale is the rank of the name held so far, and the number of keys while there
            // is none. Only better ranks are tried: with the keys "de_DE" and "de", Name[de] sets
            // it to 1 and a later Name[de_DE] to 0, after which Name[de] is ignored. The order of
            // the lines therefore doesn't matter.
            for (std::size_t i = 0; i < bestLocale; ++i) {
                if (localeKeys[i] == locale) {
                    entry.localizedName = value;
                    bestLocale = i;
                    break;
                }
            }
        } else if (key == "StartupWMClass") {
            entry.startupWMClass = value;
        } else if (key == "Icon") {
            entry.icon = value;
        } else if (key == "Type") {
            type = value;
        } else if (key == "Hidden") {
            hidden = value == "true";
        } else if (key == "NoDisplay") {
            entry.noDisplay = value == "true";
        }
    }
    // Decided only after the group has been read, as Type and Hidden may stand behind the other
    // keys. An entry without a Type is refused too.
    if (type != "Application" || hidden)
        return std::nullopt;
    return entry;
}

void XdgApplicationIndex::refreshIfChanged()
{
    std::vector<std::optional<fs::file_time_type>> now;
    now.reserve(m_folders.size());
    for (const fs::path& folder : m_folders)
        now.push_back(modified(folder));
    if (m_loaded && now == m_seen)
        return;
    // These times were taken before the files are read, so a change to a folder during the reading
    // shows as a newer time at the next question.
    m_seen = std::move(now);
    m_loaded = true;
    m_entries.clear();
    m_byId.clear();
    std::set<std::string> taken; // ids already decided, hidden ones included
    for (const fs::path& folder : m_folders) {
        // Sorted by id, so that which of two entries with the same window class or name is
        // found never depends on the order of the folder on disk.
        std::map<std::string, fs::path> files;
        std::error_code error;
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
        // A folder that can't be opened sets the error and is passed over; an error on the way
        // ends the walk but keeps the files found up to then.
        for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            const fs::path& file = it->path();
            std::error_code typeError;
            if (file.extension() != ".desktop" || !it->is_regular_file(typeError))
                continue;
            // The id comes from the path below the folder: "tools/viewer.desktop" becomes
            // "tools-viewer".
            std::string id = file.lexically_relative(folder).replace_extension().string();
            std::replace(id.begin(), id.end(), '/', '-');
            files.emplace(std::move(id), file);
        }
        for (const auto& [id, file] : files) {
            // The id is taken before the file is read, so an entry that turns out hidden or
            // unreadable still masks the same id in later folders.
            if (!taken.insert(id).second)
                continue;
            const auto text = Files::readIfPresent(file);
            if (!text)
                continue;
            auto entry = parse(*text, id, m_localeKeys);
            if (!entry)
                continue;
            entry->file = file;
            // The size before push_back is the position the entry is about to get, so these two
            // lines must keep their order.
            m_byId.emplace(entry->id, m_entries.size());
            m_entries.push_back(std::move(*entry));
        }
    }
}

// An exact id wins; only when there is none are the entries searched again without regard to case.
std::optional<DesktopEntry> XdgApplicationIndex::byId(std::string_view id)
{
    const std::string wanted = withoutDesktopSuffix(id);
    if (wanted.empty())
        return std::nullopt;
    {
        // The lock ends with this block because first() takes the same mutex, which can't be
        // locked twice by one thread.
        std::lock_guard lock(m_mutex);
        refreshIfChanged();
        if (const auto it = m_byId.find(wanted); it != m_byId.end())
            return m_entries[it->second];
    }
    return first([&](const DesktopEntry& entry) { return Text::equalsIgnoringCase(entry.id, wanted); });
}

std::optional<DesktopEntry> XdgApplicationIndex::byWindowClass(std::string_view windowClass)
{
    // An entry without StartupWMClass holds an empty string, so an empty question would match the
    // first of those.
    if (windowClass.empty())
        return std::nullopt;
    return first([&](const DesktopEntry& entry) { return entry.startupWMClass == windowClass; });
}

std::optional<DesktopEntry> XdgApplicationIndex::byName(std::string_view name)
{
    if (name.empty())
        return std::nullopt;
    return first([&](const DesktopEntry& entry) {
        return Text::equalsIgnoringCase(entry.name, name)
            || (!entry.localizedName.empty() && Text::equalsIgnoringCase(entry.localizedName, name));
    });
}

// Entries marked NoDisplay are left out only here; the lookups by id, window class and name still
// find them.
std::vector<DesktopEntry> XdgApplicationIndex::launchable()
{
    std::lock_guard lock(m_mutex);
    refreshIfChanged();
    std::vector<DesktopEntry> entries;
    std::copy_if(m_entries.begin(), m_entries.end(), std::back_inserter(entries),
        [](const DesktopEntry& entry) { return !entry.noDisplay; });
    return entries;
}

// The predicate runs with the lock held, so it must not call back into the index.
std::optional<DesktopEntry> XdgApplicationIndex::first(const std::function<bool(const DesktopEntry&)>& matches)
{
    std::lock_guard lock(m_mutex);
    refreshIfChanged();
    for (const DesktopEntry& entry : m_entries)
        if (matches(entry))
            return entry;
    return std::nullopt;
}

} // namespace tamblor
