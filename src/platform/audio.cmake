# Microphone, audio devices and lid state.
list(APPEND PLATFORM_SOURCES
  sim/SimAudioDeviceQuery.cpp
  sim/SimAudioInput.cpp
)
list(APPEND PLATFORM_LINUX_SOURCES
  linux/LidState.cpp
  linux/PulseAudioDevices.cpp
  linux/PulseAudioInput.cpp
  linux/PulseConnection.cpp
)
list(APPEND PLATFORM_LINUX_LIBS PkgConfig::PULSE Qt6::DBus)
