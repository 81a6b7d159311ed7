list(APPEND PLATFORM_SOURCES sim/ScriptedSpeechAnalyzer.cpp)
list(APPEND PLATFORM_LINUX_SOURCES linux/UnavailableSpeechAnalyzer.cpp)
