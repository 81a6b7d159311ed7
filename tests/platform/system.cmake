tamblor_add_test(NAME platform_system_tests LABEL unit
  SOURCES
    CalendarTest.cpp
    ProcessesTest.cpp
  LIBS
    tamblor_platform_linux
    tamblor_settings
)
