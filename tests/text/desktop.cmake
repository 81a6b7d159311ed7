tamblor_add_test(NAME text_desktop_tests LABEL unit
  SOURCES
    FixLearnerTest.cpp
    InsertionContextTest.cpp
    SelectedTextTest.cpp
    TextInserterTest.cpp
    TextTargetTest.cpp
  LIBS
    tamblor_text
)

tamblor_add_test(NAME text_desktop_session_tests LABEL desktop SERIAL
  SOURCES
    DesktopTextTest.cpp
  LIBS
    tamblor_text
    tamblor_platform_linux
    Qt6::Gui
)
add_dependencies(text_desktop_session_tests text-fixture)
