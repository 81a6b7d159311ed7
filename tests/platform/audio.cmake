tamblor_add_test(NAME platform_audio_tests LABEL desktop SERIAL
  SOURCES
    PulseAudioTest.cpp
  LIBS
    tamblor_input
    tamblor_platform_linux
)
