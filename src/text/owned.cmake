# The program's own clipboard writes, recorded for copy watching.
list(APPEND OWNED_SOURCES TextInserterOwnChanges.cpp)
