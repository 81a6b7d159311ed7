list(APPEND AREA_SOURCES
  Json.cpp
  Text.cpp
)
