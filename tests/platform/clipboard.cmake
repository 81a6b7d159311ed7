tamblor_add_test(NAME platform_clipboard_tests LABEL desktop SERIAL
  SOURCES
    QtPasteboardTest.cpp
  LIBS
    tamblor_input
    tamblor_platform_linux
)
