tamblor_add_test(NAME platform_keys_tests LABEL unit
  SOURCES
    X11KeyCodesTest.cpp
    X11OwnKeyPostsTest.cpp
  LIBS
    tamblor_input
    tamblor_platform_linux
)
tamblor_add_test(NAME platform_keys_desktop_tests LABEL desktop SERIAL
  SOURCES
    X11KeysDesktopTest.cpp
    XTestClient.cpp
  LIBS
    tamblor_input
    tamblor_platform_linux
    Qt6::Widgets
    PkgConfig::X11LIBS
)
