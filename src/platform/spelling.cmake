list(APPEND PLATFORM_SOURCES
  SpellChecker.cpp
  sim/WordSetSpellChecker.cpp
)
list(APPEND PLATFORM_LINUX_SOURCES
  linux/HunspellSpellChecker.cpp
)
list(APPEND PLATFORM_LINUX_LIBS PkgConfig::HUNSPELL)
