#include "settings/EnvFile.h"

#include "settings/Env.h"
#include "settings/Paths.h"
#include "support/Files.h"

namespace tamblor::EnvFile {

namespace {

constexpr std::string_view header
    = "# API keys for Tamblor (all optional). Keys added here are moved to the system keyring\n"
      "# the next time Tamblor reads this file, and this file keeps only the comments.\n";

} // namespace

void set(const std::filesystem::path& file, std::string_view name, const std::optional<std::string>& value)
{
    Files::createDirectories(file.parent_path());
    auto text = Files::readIfPresent(file);
    if (!text || !Env::isUtf8(*text))
        text = std::string(header);

    // The key's lines are exactly those in which the reader finds its name.
    std::string output;
    bool replaced = false;
    for (const Env::Line& line : Env::lines(*text)) {
        const auto entry = Env::entry(line.text);
        if (!entry || entry->first != name) {
            output += line.text;
            output += line.lineBreak;
        } else if (value && !replaced) {
            output += std::string(name) + "=" + *value;
            output += line.lineBreak;
            replaced = true;
        }
    }
    if (!output.empty() && !output.ends_with('\n'))
        output += '\n';
    if (value && !replaced)
        output += std::string(name) + "=" + *value + "\n";
    if (output.empty())
        output = "\n";
    Files::writeAtomically(file, output, Files::Access::Private);
    // A write of this file cut off by a crash may have left a key in a temporary file.
    Files::removeStaleTemporaries(file);
}

void set(std::string_view name, const std::optional<std::string>& value)
{
    Paths::ensureDirs();
    set(Paths::envFile(), name, value);
}

} // namespace tamblor::EnvFile
