/*
 * Converts the settings between JSON text and a Config by walking one list of keys per section in
 * both directions. Each `fields` overload hands a visitor the key and the member; reading looks
 * the key up in the file, writing stores the member under it. A member that is itself a section is
 * walked the same way, so nesting in Config becomes nesting in the JSON. The key strings are the
 * names in the file: renaming one makes the value in existing files go unread.
 */
#include "settings/ConfigCoding.h"

#include "support/Json.h"

#include <type_traits>

namespace tamblor::ConfigCoding {

namespace {

using Json = nlohmann::ordered_json;

// Each section lists its keys once; the reader and the writer both walk these lists, so they
// cannot drift apart. C is the section, const or not.
template <typename C, typename V>
void fields(C& s, V&& v) requires std::is_same_v<std::remove_const_t<C>, Config::Audio>
{
    v("inputDevice", s.inputDevice);
    v("pauseMedia", s.pauseMedia);
    v("holdSpaceToMute", s.holdSpaceToMute);
}

template <typename C, typename V>
void fields(C& s, V&& v) requires std::is_same_v<std::remove_const_t<C>, Config::Transcription>
{
    v("engine", s.engine);
    v("language", s.language);
    v("languageMode", s.languageMode);
    v("multilingualModel", s.multilingualModel);
    v("localModel", s.localModel);
    v("whisperBinary", s.whisperBinary);
    v("threads", s.threads);
    v("groqModel", s.groqModel);
    v("openaiModel", s.openaiModel);
    v("fallbackToLocal", s.fallbackToLocal);
    v("vocabulary", s.vocabulary);
    v("timeoutSeconds", s.timeoutSeconds);
    v("keepLoadedMinutes", s.keepLoadedMinutes);
}

// `appStyles` is a map and not a section: its keys are data, so it is read and written as one
// plain value.
template <typename C, typename V>
void fields(C& s, V&& v) requires std::is_same_v<std::remove_const_t<C>, Config::Cleanup>
{
    v("enabled", s.enabled);
    v("provider", s.provider);
    v("model", s.model);
    v("openrouterSort", s.openrouterSort);
    v("openrouterFavorites", s.openrouterFavorites);
    v("style", s.style);
    v("appAware", s.appAware);
    v("spelling", s.spelling);
    v("aboutMe", s.aboutMe);
    v("outputLanguage", s.outputLanguage);
    v("appStyles", s.appStyles);
    v("customPrompt", s.customPrompt);
    v("timeoutSeconds", s.timeoutSeconds);
    v("minWords", s.minWords);
    v("skipWhenClean", s.skipWhenClean);
    v("fixSoundAlikes", s.fixSoundAlikes);
    v("learnFromFixes", s.learnFromFixes);
    v("ollamaURL", s.ollamaURL);
    v("editModel", s.editModel);
}

template <typename C, typename V>
void fields(C& s, V&& v) requires std::is_same_v<std::remove_const_t<C>, Config::Output>
{
    v("method", s.method);
    v("restoreClipboard", s.restoreClipboard);
    v("restoreDelayMs", s.restoreDelayMs);
    v("appendSpace", s.appendSpace);
    v("smartInsert", s.smartInsert);
    v("sendCommands", s.sendCommands);
    v("enterToSend", s.enterToSend);
    v("scratchCommands", s.scratchCommands);
    v("pasteAgainHotkey", s.pasteAgainHotkey);
    v("editByVoice", s.editByVoice);
    v("polishOnTap", s.polishOnTap);
    v("draftByVoice", s.draftByVoice);
    v("includeCopied", s.includeCopied);
}

template <typename C, typename V>
void fields(C& s, V&& v) requires std::is_same_v<std::remove_const_t<C>, Config::InboxSettings>
{
    v("enabled", s.enabled);
    v("notePhrases", s.notePhrases);
    v("keepDays", s.keepDays);
    v("saveToFile", s.saveToFile);
}

template <typename C, typename V>
void fields(C& s, V&& v) requires std::is_same_v<std::remove_const_t<C>, Config::HistorySettings>
{
    v("keepDays", s.keepDays);
    v("paused", s.paused);
}

// `id` is left out on purpose, so it never reaches the file. Each action read gets a new one from
// its initializer, and since equality compares ids, reading the same file twice gives unequal
// Configs once it holds an action.
template <typename C, typename V>
void fields(C& s, V&& v) requires std::is_same_v<std::remove_const_t<C>, Config::NotesSettings::CustomAction>
{
    v("name", s.name);
    v("instruction", s.instruction);
    v("model", s.model);
}

template <typename C, typename V>
void fields(C& s, V&& v) requires std::is_same_v<std::remove_const_t<C>, Config::NotesSettings>
{
    v("hotkey", s.hotkey);
    v("defaultAction", s.defaultAction);
    v("model", s.model);
    v("routing", s.routing);
    v("maxMinutes", s.maxMinutes);
    v("customActions", s.customActions);
}

template <typename C, typename V>
void fields(C& s, V&& v) requires std::is_same_v<std::remove_const_t<C>, Config::UI>
{
    v("showPill", s.showPill);
    v("sounds", s.sounds);
    v("soundVolume", s.soundVolume);
    v("startToneDelayMs", s.startToneDelayMs);
    v("pillPosition", s.pillPosition);
    v("pillLook", s.pillLook);
    v("checkForUpdates", s.checkForUpdates);
    v("showBeforeAfter", s.showBeforeAfter);
    v("liveText", s.liveText);
}

// The order here is also the order of keys in the written file. A new nested section needs its own
// `fields` overload, or it would be handled as a plain value.
template <typename C, typename V>
void fields(C& s, V&& v) requires std::is_same_v<std::remove_const_t<C>, Config>
{
    v("hotkey", s.hotkey);
    v("holdThresholdMs", s.holdThresholdMs);
    v("doubleTapWindowMs", s.doubleTapWindowMs);
    v("maxRecordingSeconds", s.maxRecordingSeconds);
    v("minRecordingMs", s.minRecordingMs);
    v("audio", s.audio);
    v("transcription", s.transcription);
    v("cleanup", s.cleanup);
    v("output", s.output);
    v("inbox", s.inbox);
    v("history", s.history);
    v("notes", s.notes);
    v("ui", s.ui);
}

// True for a type that some `fields` overload accepts. The overloads ignore const, so it works for
// the reader's mutable sections and the writer's const ones; strings, numbers, lists and maps
// don't match.
template <typename T>
concept Section = requires(T& s)
{
    fields(s, [](std::string_view, auto&) {});
};

// Declared ahead because readSection and readValue call each other.
template <typename T>
void readValue(const JsonReader& object, std::string_view key, T& target);

// Looks up the listed keys instead of walking the file's, which is why unknown keys are ignored.
// With {"ui": {"sounds": false}} only `ui` is entered and only `sounds` changes; `soundVolume`
// stays 0.4.
template <Section S>
void readSection(const JsonReader& object, S& section)
{
    fields(section, [&](std::string_view key, auto& member) { readValue(object, key, member); });
}

template <typename T>
void readValue(const JsonReader& object, std::string_view key, T& target)
{
    const auto value = object.member(key);
    // The target keeps what Config's initializers gave it, the built-in default.
    if (!value)
        return;
    if constexpr (Section<T>) {
        readSection(*value, target);
    } else if constexpr (std::is_same_v<T, std::vector<Config::NotesSettings::CustomAction>>) {
        // A list in the file replaces the one in the target; nothing is merged.
        target.clear();
        for (const JsonReader& element : value->elements()) {
            // A null element is an error, unlike a key without a value: an entry in a list has no
            // default to fall back on.
            if (element.isNull())
                throw JsonMissingError(element.path(), true);
            // Made anew for each element, so keys missing from one action can't take over the
            // values of the one before.
            Config::NotesSettings::CustomAction action;
            readSection(element, action);
            target.push_back(std::move(action));
        }
    } else {
        // Lists and maps are replaced whole too: an `appStyles` in the file drops the built-in
        // rules it doesn't repeat.
        target = value->as<T>();
    }
}

// Mirrors readValue's three cases, but writes every listed key, even one still at its default.
// ordered_json keeps keys as inserted, so the output follows the `fields` lists.
template <typename T>
Json encodeValue(const T& value)
{
    if constexpr (Section<const T>) {
        Json object = Json::object();
        fields(
            value, [&](std::string_view key, const auto& member) { object[std::string(key)] = encodeValue(member); });
        return object;
    } else if constexpr (std::is_same_v<T, std::vector<Config::NotesSettings::CustomAction>>) {
        Json list = Json::array();
        for (const auto& action : value)
            list.push_back(encodeValue(action));
        return list;
    } else {
        return Json(value);
    }
}

} // namespace

Config decode(std::string_view json)
{
    const Json document = parseJson(json);
    const JsonReader root(document);
    // Starts from all defaults and is filled in place. An error thrown halfway discards it, so the
    // caller never gets a partly read Config.
    Config config;
    readSection(root, config);
    return config;
}

nlohmann::ordered_json encode(const Config& config)
{
    return encodeValue(config);
}

} // namespace tamblor::ConfigCoding
