list(APPEND AREA_SOURCES
  Hotkey.cpp
  KeyboardMonitor.cpp
  GlobalShortcut.cpp
  GlobeKey.cpp
)
