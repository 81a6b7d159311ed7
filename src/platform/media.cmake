# Media players (pausing them while the user dictates).
list(APPEND PLATFORM_SOURCES
  sim/SimMediaPlayers.cpp
)
list(APPEND PLATFORM_LINUX_SOURCES
  linux/MprisMediaPlayers.cpp
)
list(APPEND PLATFORM_LINUX_LIBS Qt6::DBus)
