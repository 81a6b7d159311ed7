tamblor_add_test(NAME platform_workspace_tests LABEL desktop SERIAL
  SOURCES
    KnownApplicationsTest.cpp
    X11WorkspaceTest.cpp
  LIBS
    tamblor_platform_linux
)
add_dependencies(platform_workspace_tests text-fixture)
