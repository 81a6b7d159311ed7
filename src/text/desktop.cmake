# Desktop text: the focused field, the context around the caret, the selection, inserting text
# and learning from the user's fixes.
list(APPEND AREA_SOURCES
  FixLearner.cpp
  FixLearnerFields.cpp
  FocusedElement.cpp
  InsertionContext.cpp
  ScratchCommandSelection.cpp
  SelectedText.cpp
  TextCursor.cpp
  TextDesktop.cpp
  TextInserter.cpp
  TextTarget.cpp
  WebText.cpp
)
