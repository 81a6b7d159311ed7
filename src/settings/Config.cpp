#include "settings/Config.h"

#include "settings/ConfigCoding.h"
#include "settings/Paths.h"
#include "support/Files.h"
#include "support/Json.h"

#include <QUuid>

namespace tamblor {

std::string Config::NotesSettings::CustomAction::newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

Config Config::load()
{
    Paths::ensureDirs();
    const std::filesystem::path& file = Paths::configFile();
    // A patch cut off by a crash leaves its temporary file beside the file it writes (the file a
    // linked config.json points to).
    Files::removeStaleTemporaries(Files::followLinks(file));
    std::error_code error;
    if (std::filesystem::symlink_status(file, error).type() == std::filesystem::file_type::not_found) {
        try {
            Files::writeAtomically(file, defaultFileContents());
        } catch (const FileError&) {
            // The next load tries again.
        }
        return Config();
    }
    const std::string text = Files::read(file);
    try {
        return ConfigCoding::decode(text);
    } catch (const JsonTypeError& wrong) {
        throw LoadError("config.json: wrong type for \"" + wrong.path() + "\"");
    } catch (const JsonSyntaxError& corrupt) {
        throw LoadError("config.json is not valid JSON: " + corrupt.detail());
    }
}

} // namespace tamblor
