#include "app/WordActions.h"

#include "app/AppSettings.h"
#include "app/SettingsFiles.h"
#include "settings/Log.h"
#include "support/MainThread.h"
#include "support/Text.h"

#include <algorithm>
#include <chrono>

namespace tamblor {

namespace {

// Fixes learned within this time of each other belong to one burst, undone together.
constexpr auto learnedFixBurst = std::chrono::seconds(300);

} // namespace

WordActions::WordActions(Services services)
    : m_services(std::move(services))
{
}

void WordActions::learnFix(const FixLearner::Fix& fix)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const auto now = m_services.scheduler.now();
    if (!m_lastLearnedAt || now - *m_lastLearnedAt > learnedFixBurst)
        m_lastLearned.clear();
    m_lastLearnedAt = now;
    const PersonalDictionary& dictionary = m_services.settings.dictionary;
    const auto& rules = dictionary.replacements;
    const auto superseded = std::find_if(rules.begin(), rules.end(),
        [&](const PersonalDictionary::Replacement& rule) { return Text::equalsIgnoringCase(rule.say, fix.heard); });
    std::optional<PersonalDictionary::Replacement> replaced;
    if (superseded != rules.end())
        replaced = *superseded;
    const bool hadWord = WordTeaching::has(dictionary.words, fix.correct);
    // A fix whose teaching wasn't saved taught nothing: undoing it would only duplicate the old rule.
    if (!teachWord(fix.heard, fix.correct))
        return;
    const bool addedWord = !hadWord && WordTeaching::has(m_services.settings.dictionary.words, fix.correct);
    m_lastLearned.push_back(LearnedFix{fix, std::move(replaced), addedWord});
    if (onLearnedChange)
        onLearnedChange();
}

bool WordActions::teachWord(const std::string& heard, const std::string& correct)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const bool addToWords = WordTeaching::joinsWordList(correct, m_services.spellChecker);
    if (!saveDictionary(m_services.settings.dictionary.teaching(heard, correct, addToWords)))
        return false;
    Log::info(std::string("Word taught from a dictation") + (addToWords ? " (added to the word list)" : ""));
    return true;
}

void WordActions::undoLearnedFix()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (m_lastLearned.empty())
        return;
    // Forgotten only once the undo is saved: after a failed save, Undo is still offered and the
    // learned rules are still in force.
    if (!saveDictionary(WordTeaching::undoing(m_services.settings.dictionary, m_lastLearned)))
        return;
    Log::info(WordTeaching::undoneLogLine(m_lastLearned.size()));
    m_lastLearned.clear();
    if (onLearnedChange)
        onLearnedChange();
}

bool WordActions::saveDictionary(const PersonalDictionary& dictionary)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    try {
        dictionary.save(m_services.files.path(2));
    } catch (const std::exception& failure) {
        Log::error(std::string("Couldn't save dictionary.json: ") + failure.what());
        return false;
    }
    m_services.settings.dictionary = dictionary;
    m_services.handSettingsToController();
    if (onDictionaryChange)
        onDictionaryChange();
    return true;
}

} // namespace tamblor
