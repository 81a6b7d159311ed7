// Where dictionary.json lives, and reading it the way the app shell and the command line do.
#include "text/PersonalDictionary.h"

#include "settings/Log.h"
#include "settings/Paths.h"
#include "support/Files.h"

namespace tamblor {

std::filesystem::path PersonalDictionary::file()
{
    static const std::filesystem::path path = Paths::configDir() / "dictionary.json";
    return path;
}

PersonalDictionary PersonalDictionary::load()
{
    return load(file());
}

PersonalDictionary PersonalDictionary::load(const std::filesystem::path& path)
{
    Files::removeStaleTemporaries(path); // left by a save cut off by a crash
    const auto text = Files::readIfPresent(path);
    if (!text) {
        return {};
    }
    try {
        return decode(*text);
    } catch (const DecodeError& error) {
        Log::error("dictionary.json unreadable: " + error.description());
        return {};
    }
}

void PersonalDictionary::save() const
{
    Paths::ensureDirs();
    save(file());
}

} // namespace tamblor
