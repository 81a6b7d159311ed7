list(APPEND AREA_SOURCES
  DictationHistory.cpp
  Env.cpp
  EnvFile.cpp
  IsoDate.cpp
  KeyStore.cpp
  MainThreadWatch.cpp
  SavedDictation.cpp
  SingleInstance.cpp
  StatsStore.cpp
  UnreadableCopy.cpp
  WritingStats.cpp
)
list(APPEND AREA_LIBS tamblor_dictation_item)

# Backup and restore read the word list and the inbox with their own readers, which live in subsystems
# above this one; its own small library keeps the dependencies pointing one way.
tamblor_add_library(NAME tamblor_settings_backup APP
  SOURCES Backup.cpp
  PUBLIC_LIBS tamblor_notes tamblor_text tamblor_settings tamblor_platform tamblor_support)
