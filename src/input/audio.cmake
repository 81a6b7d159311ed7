# Microphone recorder, audio analysis, input devices, media pausing and copy watching.
list(APPEND AREA_SOURCES
  AudioAnalysis.cpp
  AudioDeviceSnapshot.cpp
  AudioDevices.cpp
  AudioFileLoading.cpp
  AudioRecorder.cpp
  CopyWatcher.cpp
  MediaPauser.cpp
)
list(APPEND AREA_LIBS PkgConfig::SNDFILE PkgConfig::SAMPLERATE)
