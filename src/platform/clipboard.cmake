# The general clipboard.
list(APPEND PLATFORM_SOURCES
  sim/SimPasteboard.cpp
)
list(APPEND PLATFORM_LINUX_SOURCES
  linux/QtPasteboard.cpp
)
list(APPEND PLATFORM_LINUX_LIBS Qt6::Gui)
