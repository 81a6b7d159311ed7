list(APPEND AREA_SOURCES
  InboxEntry.cpp
)
