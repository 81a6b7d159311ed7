tamblor_add_test(NAME text_shaping_tests LABEL unit
  SOURCES
    OutputLanguageTest.cpp
    PersonalDictionaryTest.cpp
    SoundAlikeTest.cpp
    SpellingTest.cpp
    VoiceCommandTest.cpp
  LIBS
    tamblor_text
)
