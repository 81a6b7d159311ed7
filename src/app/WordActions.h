#pragma once

#include "panel/WordPanelActions.h"
#include "app/WordTeaching.h"
#include "support/Scheduler.h"
#include "text/FixLearner.h"
#include "text/PersonalDictionary.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tamblor {

struct SettingsFiles;
class SpellChecker;
struct AppSettings;

// The personal dictionary: saving it from the panel, teaching a word, learning from the user's
// own fixes and undoing the last burst of them. Main thread only.
class WordActions final : public WordPanelActions {
public:
    struct Services {
        // The settings in force, whose dictionary a saved one replaces.
        AppSettings& settings;
        const SettingsFiles& files;
        SpellChecker& spellChecker;
        Scheduler& scheduler;
        // Hands the settings in force to the dictation controller, once it exists.
        std::function<void()> handSettingsToController;
    };

    explicit WordActions(Services services);

    // Saves the dictionary and, when that worked, puts it in force. True when saved.
    bool saveDictionary(const PersonalDictionary& dictionary) override;
    // Teaches heard → correct (a replacement rule, and the corrected text in the word list when
    // it is a name or an unknown word), saves dictionary.json and puts it in force.
    bool teachWord(const std::string& heard, const std::string& correct) override;
    // Teaches the correction; fixes within 300 s of each other are collected in lastLearned().
    void learnFix(const FixLearner::Fix& fix);
    // Undoes the fixes of lastLearned(), once that is saved.
    void undoLearnedFix() override;
    const std::vector<LearnedFix>& lastLearned() const { return m_lastLearned; }
    // Called when lastLearned() changed.
    std::function<void()> onLearnedChange;
    // Called when a saved dictionary was put in force (before the settings watcher sees the file).
    std::function<void()> onDictionaryChange;

private:
    Services m_services;
    std::vector<LearnedFix> m_lastLearned;
    std::optional<Scheduler::TimePoint> m_lastLearnedAt;
};

} // namespace tamblor
