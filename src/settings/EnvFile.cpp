#include "settings/EnvFile.h"

#include "settings/Env.h"
#include "settings/Paths.h"
#include "support/Files.h"

#include <vector>

namespace tamblor::EnvFile {

namespace {

constexpr std::string_view header
    = "# API keys for Tamblor (all optional). Keys added here are moved to the system keyring\n"
      "# the next time Tamblor reads this file, and this file keeps only the comments.\n";

bool belongsTo(std::string_view line, std::string_view name)
{
    line = Env::trimmedBlanks(line);
    if (line.starts_with("export ")) {
        line.remove_prefix(7);
        line = Env::trimmedBlanks(line);
    }
    if (!line.starts_with(name))
        return false;
    line.remove_prefix(name.size());
    return line.starts_with('=') || line.starts_with(" =");
}

std::vector<std::string> splitAtLineFeeds(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

} // namespace

void set(const std::filesystem::path& file, std::string_view name, const std::optional<std::string>& value)
{
    Files::createDirectories(file.parent_path());
    auto text = Files::readIfPresent(file);
    if (!text || !Env::isUtf8(*text))
        text = std::string(header);

    std::vector<std::string> lines;
    bool replaced = false;
    for (std::string& line : splitAtLineFeeds(*text)) {
        if (!belongsTo(line, name)) {
            lines.push_back(std::move(line));
        } else if (value && !replaced) {
            lines.push_back(std::string(name) + "=" + *value);
            replaced = true;
        }
    }
    if (value && !replaced)
        lines.push_back(std::string(name) + "=" + *value);

    std::string output(lines.empty() ? 1 : 0, '\n');
    for (const std::string& line : lines) {
        output += line;
        output += '\n';
    }
    Files::writeAtomically(file, output, Files::Access::Private);
}

void set(std::string_view name, const std::optional<std::string>& value)
{
    Paths::ensureDirs();
    set(Paths::envFile(), name, value);
}

} // namespace tamblor::EnvFile
