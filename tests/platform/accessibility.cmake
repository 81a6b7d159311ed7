# The fixture window the desktop tests type into and read from.
add_executable(text-fixture ${PROJECT_SOURCE_DIR}/tests/fixtures/text-fixture/TextFixture.cpp)
target_link_libraries(text-fixture PRIVATE Qt6::Widgets)

tamblor_add_test(NAME platform_accessibility_tests LABEL desktop SERIAL
  SOURCES
    AtspiAccessibilityTest.cpp
    SimAccessibilityTest.cpp
  LIBS
    tamblor_platform_linux
)
add_dependencies(platform_accessibility_tests text-fixture)
