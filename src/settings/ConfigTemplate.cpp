/*
 * Supplies the text of a new settings file as one constant block of JSON, handed out without
 * parsing or building anything. ConfigPatcher::apply() loads the config first so that a missing
 * file is created from this text, then edits single values inside it. The layout here is therefore
 * what a user keeps seeing: blank lines, member order and indentation survive outside the patched
 * values. An appStyles map in a file replaces the built-in one whole, so files already written
 * from this text keep their own list when a rule is added here.
 */
#include "settings/Config.h"

namespace tamblor {

// Every value here is the default of the matching member in Config.h; a test keeps them equal.
std::string_view Config::defaultFileContents()
{
    // Has to stay strict JSON: between members the patcher's scanner wants a quoted key after the
    // comma, so a // comment or a comma after the last top-level member would make
    // ConfigPatcher::set() throw PatchError. Indentation matters too, since a new member copies
    // that of the first member in its object: one added to "ui" gets the four spaces of "showPill"
    // and goes in after "liveText". A patched list that isn't empty is laid out one element per
    // line, even where it stands on a single line here.
    static constexpr std::string_view contents = R"({
  "hotkey": "right_option",
  "holdThresholdMs": 300,
  "doubleTapWindowMs": 500,
  "maxRecordingSeconds": 300,
  "minRecordingMs": 300,

  "audio": {
    "inputDevice": "auto",
    "pauseMedia": false,
    "holdSpaceToMute": false
  },

  "transcription": {
    "engine": "local",
    "language": "en",
    "languageMode": "english",
    "localModel": "small.en-q8_0",
    "multilingualModel": "small-q8_0",
    "whisperBinary": "",
    "threads": 0,
    "groqModel": "whisper-large-v3-turbo",
    "openaiModel": "whisper-1",
    "fallbackToLocal": true,
    "vocabulary": "",
    "timeoutSeconds": 60,
    "keepLoadedMinutes": 10
  },

  "cleanup": {
    "enabled": true,
    "provider": "auto",
    "model": "",
    "openrouterSort": "",
    "openrouterFavorites": [
      "meta-llama/llama-3.3-70b-instruct",
      "openai/gpt-6-luna",
      "google/gemini-3.1-flash-lite",
      "deepseek/deepseek-v4-flash",
      "deepseek/deepseek-v4.1-flash",
      "openai/gpt-oss-120b",
      "mistralai/ministral-8b-2512",
      "qwen/qwen3.8-flash",
      "anthropic/claude-haiku-5.5"
    ],
    "style": "standard",
    "appAware": true,
    "spelling": "american",
    "aboutMe": "",
    "outputLanguage": "",
    "appStyles": {
      "Slack": "casual",
      "WhatsApp": "casual",
      "Messages": "casual",
      "Telegram": "casual",
      "Discord": "casual",
      "Signal": "casual",
      "Messenger": "casual",
      "Microsoft Teams": "casual",
      "Mail": "formal",
      "Microsoft Outlook": "formal",
      "Spark": "formal",
      "Superhuman": "formal",
      "Mimestream": "formal",
      "Claude": "prompt",
      "ChatGPT": "prompt",
      "Code": "code",
      "Visual Studio Code": "code",
      "Cursor": "code",
      "Windsurf": "code",
      "Zed": "code",
      "Xcode": "code",
      "Terminal": "code",
      "iTerm2": "code",
      "Warp": "code",
      "Ghostty": "code",
      "com.jetbrains.*": "code",
      "Thunderbird": "formal",
      "Evolution": "formal",
      "Geary": "formal",
      "KMail": "formal",
      "org.gnome.terminal": "code",
      "gnome-terminal": "code",
      "gnome-terminal-server": "code",
      "org.gnome.console": "code",
      "kgx": "code",
      "org.kde.konsole": "code",
      "konsole": "code",
      "xterm": "code",
      "uxterm": "code",
      "urxvt": "code",
      "rxvt": "code",
      "kitty": "code",
      "alacritty": "code",
      "org.wezfurlong.wezterm": "code",
      "wezterm": "code",
      "com.gexperts.tilix": "code",
      "tilix": "code",
      "xfce4-terminal": "code",
      "terminator": "code",
      "foot": "code",
      "st": "code",
      "st-256color": "code",
      "lxterminal": "code",
      "qterminal": "code",
      "mate-terminal": "code",
      "terminology": "code",
      "jetbrains-*": "code"
    },
    "customPrompt": "",
    "minWords": 4,
    "skipWhenClean": false,
    "fixSoundAlikes": false,
    "learnFromFixes": true,
    "timeoutSeconds": 10,
    "ollamaURL": "http://127.0.0.1:11434",
    "editModel": "openai/gpt-6-luna"
  },

  "output": {
    "method": "paste",
    "restoreClipboard": false,
    "restoreDelayMs": 400,
    "appendSpace": true,
    "smartInsert": true,
    "sendCommands": ["send message", "press enter"],
    "enterToSend": true,
    "scratchCommands": ["scratch that"],
    "pasteAgainHotkey": "ctrl+option+v",
    "editByVoice": true,
    "polishOnTap": true,
    "draftByVoice": true,
    "includeCopied": "aiAndCode"
  },

  "notes": {
    "hotkey": "right_control",
    "defaultAction": "structured",
    "model": "deepseek/deepseek-v4-flash",
    "routing": "",
    "maxMinutes": 30,
    "customActions": []
  },

  "inbox": {
    "enabled": true,
    "notePhrases": ["note to self"],
    "keepDays": 7,
    "saveToFile": false
  },

  "history": {
    "keepDays": 7,
    "paused": false
  },

  "ui": {
    "showPill": true,
    "sounds": true,
    "soundVolume": 0.4,
    "startToneDelayMs": 0,
    "pillPosition": "bottom",
    "pillLook": "classic",
    "checkForUpdates": true,
    "showBeforeAfter": true,
    "liveText": true
  }
}
)";
    // The view points at the static array, so it stays valid for the whole run without a copy.
    return contents;
}

} // namespace tamblor
