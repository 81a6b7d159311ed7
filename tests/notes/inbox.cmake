tamblor_add_test(NAME notes_inbox_tests LABEL unit
  SOURCES
    InboxEntryTest.cpp
  LIBS
    tamblor_notes
)
