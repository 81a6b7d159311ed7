tamblor_add_test(NAME input_audio_tests LABEL unit
  SOURCES
    AudioAnalysisTest.cpp
    AudioDevicesTest.cpp
    AudioRecorderTest.cpp
    CopyWatcherTest.cpp
    MediaPauserTest.cpp
  LIBS
    tamblor_input
    PkgConfig::SNDFILE
)
