# Text shaping: personal dictionary, sound-alike fixes, British spelling, output languages,
# voice-command matching.
list(APPEND AREA_SOURCES
  OutputLanguage.cpp
  PersonalDictionary.cpp
  PersonalDictionaryFile.cpp
  PersonalDictionaryJson.cpp
  PhraseMatcher.cpp
  ScratchCommand.cpp
  SendCommand.cpp
  ShapingText.cpp
  SoundAlike.cpp
  SoundAlikeFix.cpp
  Spelling.cpp
)
