list(APPEND AREA_SOURCES
  Config.cpp
  ConfigCoding.cpp
  ConfigPatcher.cpp
  ConfigTemplate.cpp
  Log.cpp
  Paths.cpp
)
list(APPEND AREA_LIBS tamblor_cleanup_rules)
