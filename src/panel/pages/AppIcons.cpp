/*
 * Finds an application's icon through the index given to use() and remembers the outcome for each
 * key. A lookup goes from the cache to the key and its alias, from there to a desktop entry, and
 * from the entry to an image. The index and the cached icons sit in one static object without a
 * lock, which is why the public functions assert the main thread.
 */
#include "panel/pages/AppIcons.h"

#include "platform/ApplicationIndex.h"
#include "support/MainThread.h"

#include <QFileInfo>

#include <map>

namespace tamblor::AppIcons {

namespace {

struct Cache {
    ApplicationIndex* index = nullptr;
    // An empty optional is a remembered miss, so a key without an icon is not looked up again. The
    // transparent std::less<> lets find() take a string_view without building a string.
    std::map<std::string, std::optional<QIcon>, std::less<>> icons;
};

Cache& cache()
{
    static Cache shared;
    return shared;
}

std::optional<DesktopEntry> entryFor(ApplicationIndex& index, std::string_view candidate, bool asId)
{
    if (asId) {
        if (auto entry = index.byId(candidate))
            return entry;
    }
    if (auto entry = index.byWindowClass(candidate))
        return entry;
    return index.byName(candidate);
}

std::optional<QIcon> imageOf(const DesktopEntry& entry)
{
    if (entry.icon.empty())
        return std::nullopt;
    const QString icon = QString::fromStdString(entry.icon);
    if (QFileInfo(icon).isAbsolute()) {
        const QFileInfo file(icon);
        if (!file.isFile())
            return std::nullopt;
        QIcon image(file.absoluteFilePath());
        if (image.isNull() || image.availableSizes().isEmpty())
            return std::nullopt;
        return image;
    }
    if (!QIcon::hasThemeIcon(icon))
        return std::nullopt;
    QIcon image = QIcon::fromTheme(icon);
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace

void use(ApplicationIndex* index)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    cache().index = index;
    // The old answers came from the previous index, or from having none, so they go with it.
    cache().icons.clear();
}

std::optional<std::string> alias(std::string_view key)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (key == "Code")
        return std::string("Visual Studio Code");
    return std::nullopt;
}

std::optional<QIcon> icon(std::string_view key)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    Cache& shared = cache();
    if (const auto found = shared.icons.find(key); found != shared.icons.end())
        return found->second;
    std::optional<QIcon> image;
    if (shared.index && !key.empty()) {
        // A pattern ("com.jetbrains.*") names no one application.
        const bool asId = !key.ends_with('*');
        std::vector<std::string> candidates{std::string(key)};
        if (auto other = alias(key))
            candidates.push_back(*other);
        for (const std::string& candidate : candidates) {
            if (auto entry = entryFor(*shared.index, candidate, asId)) {
                image = imageOf(*entry);
                // The first candidate with an entry decides, even if that entry has no usable
                // image: the alias is not tried after it.
                break;
            }
        }
    }
    shared.icons.emplace(std::string(key), image);
    return image;
}

} // namespace tamblor::AppIcons
