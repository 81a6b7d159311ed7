list(APPEND AREA_SOURCES
  ChildProcess.cpp
  LanguageMode.cpp
  LivePreview.cpp
  LivePreviewSession.cpp
  LocalWhisper.cpp
  ModelDownloader.cpp
  ProcessRunner.cpp
  RemoteWhisper.cpp
  SpeechModel.cpp
  SpeechPlaces.cpp
  SpeechText.cpp
  TempAudioFile.cpp
  TranscriptionError.cpp
  TranscriptionService.cpp
  WhisperServer.cpp
)
list(APPEND AREA_LIBS OpenSSL::Crypto CURL::libcurl PkgConfig::SAMPLERATE)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/SpeechPlaces.cpp PROPERTIES
  COMPILE_DEFINITIONS TAMBLOR_INSTALL_PREFIX="${CMAKE_INSTALL_PREFIX}")
