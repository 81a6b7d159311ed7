# The desktop text layer against the fixture window (run inside tests/desktop/session):
# reading the caret context, pasting a 300-character dictation, and the fastest typing pace
# that loses no character.
if(NOT TARGET text-fixture)
  add_executable(text-fixture ${PROJECT_SOURCE_DIR}/tests/fixtures/text-fixture/TextFixture.cpp)
  target_link_libraries(text-fixture PRIVATE Qt6::Widgets)
endif()
add_executable(desktop_bench ${CMAKE_CURRENT_LIST_DIR}/DesktopBench.cpp)
target_include_directories(desktop_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(desktop_bench PRIVATE tamblor_text tamblor_platform_linux Qt6::Gui)
target_compile_definitions(desktop_bench PRIVATE TAMBLOR_RUNTIME_DIR="${TAMBLOR_RUNTIME_DIR}")
add_dependencies(desktop_bench text-fixture)
