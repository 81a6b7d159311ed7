#pragma once

#include "text/PersonalDictionary.h"

#include <string>

namespace tamblor {

// The personal dictionary and the fixes learned from corrections.
// What the panel's views ask of it, through PanelActions. Main thread only; every operation returns at
// once (long work runs as a job).
class WordPanelActions {
public:
    virtual ~WordPanelActions() = default;

    // Says whether it was written (a failure is logged and shown).
    virtual bool saveDictionary(const PersonalDictionary& dictionary) = 0;
    virtual bool teachWord(const std::string& heard, const std::string& correct) = 0;
    virtual void undoLearnedFix() = 0;

protected:
    WordPanelActions() = default;
    WordPanelActions(const WordPanelActions&) = default;
    WordPanelActions& operator=(const WordPanelActions&) = default;
};

} // namespace tamblor
