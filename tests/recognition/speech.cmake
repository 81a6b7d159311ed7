tamblor_add_test(NAME recognition_speech_tests LABEL unit
  SOURCES
    LivePreviewTest.cpp
    LocalWhisperTest.cpp
    ModelDownloaderTest.cpp
    ProcessRunnerTest.cpp
    SpeechFixture.cpp
    SpeechTextTest.cpp
    TranscriptionServiceTest.cpp
    WhisperServerTest.cpp
  LIBS
    tamblor_recognition
    tamblor_standins
    tamblor_platform_linux
    OpenSSL::Crypto
)

tamblor_add_test(NAME recognition_speech_integration_tests LABEL integration TIMEOUT 300
  SOURCES
    SpeechFixture.cpp
    WhisperEngineTest.cpp
  LIBS
    tamblor_recognition
)
add_dependencies(recognition_speech_integration_tests whisper_tools)
