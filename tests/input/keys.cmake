tamblor_add_test(NAME input_keys_tests LABEL unit
  SOURCES
    HotkeyTest.cpp
    KeyboardMonitorTest.cpp
    GlobalShortcutTest.cpp
  LIBS
    tamblor_input
)
