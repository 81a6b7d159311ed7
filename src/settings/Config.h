#pragma once

#include "settings/DefaultAppStyles.h"
#include "support/Error.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tamblor {

// The whole settings file as one value. Every key is optional when read and takes its built-in
// default when absent or null; unknown keys are ignored; a value of the wrong type fails the load.
struct Config {
    struct Audio {
        std::string inputDevice = "auto";
        bool pauseMedia = false;
        bool holdSpaceToMute = false;

        bool operator==(const Audio&) const = default;
    };

    struct Transcription {
        std::string engine = "local";
        std::string language = "en";
        std::string languageMode = "english";
        std::string multilingualModel = "small-q8_0";
        std::string localModel = "small.en-q8_0";
        std::string whisperBinary;
        std::int64_t threads = 0;
        std::string groqModel = "whisper-large-v3-turbo";
        std::string openaiModel = "whisper-1";
        bool fallbackToLocal = true;
        std::string vocabulary;
        double timeoutSeconds = 60;
        double keepLoadedMinutes = 10;

        bool operator==(const Transcription&) const = default;
    };

    struct Cleanup {
        bool enabled = true;
        std::string provider = "auto";
        std::string model;
        std::string openrouterSort;
        std::vector<std::string> openrouterFavorites{
            "meta-llama/llama-3.3-70b-instruct",
            "openai/gpt-6-luna",
            "google/gemini-3.1-flash-lite",
            "deepseek/deepseek-v4-flash",
            "deepseek/deepseek-v4.1-flash",
            "openai/gpt-oss-120b",
            "mistralai/ministral-8b-2512",
            "qwen/qwen3.8-flash",
            "anthropic/claude-haiku-5.5",
        };
        std::string style = "standard";
        bool appAware = true;
        std::string spelling = "american";
        std::string aboutMe;
        std::string outputLanguage;
        // Application (or bundle-id prefix ending in "*") -> style name.
        std::map<std::string, std::string> appStyles = DefaultAppStyles::rules();
        std::string customPrompt;
        double timeoutSeconds = 10;
        std::int64_t minWords = 4;
        bool skipWhenClean = false;
        bool fixSoundAlikes = false;
        bool learnFromFixes = true;
        std::string ollamaURL = "http://127.0.0.1:11434";
        std::string editModel = "openai/gpt-6-luna";

        bool operator==(const Cleanup&) const = default;
    };

    struct Output {
        std::string method = "paste";
        bool restoreClipboard = false;
        std::int64_t restoreDelayMs = 400;
        bool appendSpace = true;
        bool smartInsert = true;
        std::vector<std::string> sendCommands{"send message", "press enter"};
        bool enterToSend = true;
        std::vector<std::string> scratchCommands{"scratch that"};
        std::string pasteAgainHotkey = "ctrl+option+v";
        bool editByVoice = true;
        bool polishOnTap = true;
        bool draftByVoice = true;
        std::string includeCopied = "aiAndCode";

        bool operator==(const Output&) const = default;
    };

    struct InboxSettings {
        bool enabled = true;
        std::vector<std::string> notePhrases{"note to self"};
        std::int64_t keepDays = 7;
        bool saveToFile = false;

        bool operator==(const InboxSettings&) const = default;
    };

    struct HistorySettings {
        std::int64_t keepDays = 7;
        bool paused = false;

        bool operator==(const HistorySettings&) const = default;
    };

    struct NotesSettings {
        struct CustomAction {
            // Identifies the action in memory and on screen only: never written to or read from
            // the file; every read gives each action a fresh one.
            std::string id = newId();
            std::string name;
            std::string instruction;
            std::string model;

            static std::string newId();
            bool operator==(const CustomAction&) const = default;
        };

        // Right Alt is the dictation key on Linux, so the note key moves to Right Ctrl.
        std::string hotkey = "right_control";
        std::string defaultAction = "structured";
        std::string model = "deepseek/deepseek-v4-flash";
        std::string routing;
        double maxMinutes = 30;
        std::vector<CustomAction> customActions;

        bool operator==(const NotesSettings&) const = default;
    };

    struct UI {
        bool showPill = true;
        bool sounds = true;
        double soundVolume = 0.4;
        std::int64_t startToneDelayMs = 0;
        std::string pillPosition = "bottom";
        std::string pillLook = "classic";
        bool checkForUpdates = true;
        bool showBeforeAfter = true;
        bool liveText = true;

        bool operator==(const UI&) const = default;
    };

    // Config.LoadError.invalid: its description is the whole message.
    class LoadError final : public Error {
    public:
        using Error::Error;
    };

    // X11 cannot see the fn key, so the built-in dictation key is Right Alt.
    std::string hotkey = "right_option";
    std::int64_t holdThresholdMs = 300;
    std::int64_t doubleTapWindowMs = 500;
    double maxRecordingSeconds = 300;
    std::int64_t minRecordingMs = 300;
    Audio audio;
    Transcription transcription;
    Cleanup cleanup;
    Output output;
    InboxSettings inbox;
    HistorySettings history;
    NotesSettings notes;
    UI ui;

    bool operator==(const Config&) const = default;

    // Reads Paths::configFile(); writes the template (and returns the defaults) when it is missing.
    // Throws LoadError for broken JSON or a wrong type, FileError when the file can't be read, and
    // the JSON reader's other errors unchanged.
    static Config load();

    // The template written on first run: every default, in the file's two-space layout.
    static std::string_view defaultFileContents();
};

} // namespace tamblor
