list(APPEND ITEM_SOURCES
  DictationHistoryItem.cpp
)
