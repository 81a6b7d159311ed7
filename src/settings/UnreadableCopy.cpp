/*
 * Sets aside a store's undecodable file under a sibling name, so that the store can go on without
 * losing the bytes, and reports through its result whether that worked.
 */
#include "settings/UnreadableCopy.h"

#include "settings/Log.h"
#include "support/Files.h"

#include <fmt/format.h>

#include <system_error>

namespace tamblor::UnreadableCopy {

std::filesystem::path of(const std::filesystem::path& file)
{
    return file.parent_path() / (file.stem().string() + ".unreadable.json");
}

bool keep(const std::filesystem::path& file, std::string_view store, std::string_view reason, bool isPrivate)
{
    const auto copy = of(file);
    // Removal errors are dropped: only Files::copy throwing decides the outcome.
    std::error_code ignored;
    std::filesystem::remove(copy, ignored);
    try {
        Files::copy(file, copy, isPrivate ? Files::Access::Private : Files::Access::Normal);
    } catch (const Error& error) {
        Log::error(fmt::format("{}: couldn't read {} ({}) nor keep a copy of it ({}); it is left as it is", store,
            file.filename().string(), reason, error.description()));
        return false;
    }
    // Reached only once the copy exists, so true tells the caller that the contents survive
    // elsewhere.
    Log::error(fmt::format("{}: couldn't read {} ({}); kept a copy as {}", store, file.filename().string(), reason,
        copy.filename().string()));
    return true;
}

} // namespace tamblor::UnreadableCopy
