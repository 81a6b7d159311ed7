tamblor_add_test(NAME settings_core_tests LABEL unit
  SOURCES
    ConfigPatcherTest.cpp
    ConfigTest.cpp
    LogTest.cpp
    PathsTest.cpp
  LIBS
    tamblor_settings
)

# Runs the real program, so it waits for the executable.
tamblor_add_test(NAME settings_core_entry_tests LABEL integration
  SOURCES
    EntryPointTest.cpp
  LIBS
    tamblor_settings
)
add_dependencies(settings_core_entry_tests tamblor)
