list(APPEND PLATFORM_SOURCES
  sim/SimAccessibility.cpp)
list(APPEND PLATFORM_LINUX_SOURCES
  linux/AtspiAccessibility.cpp
  linux/AtspiSupport.cpp)
list(APPEND PLATFORM_LINUX_LIBS PkgConfig::ATSPI PkgConfig::X11LIBS)
