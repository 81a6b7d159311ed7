# The built-in style table lives in its own small library (tamblor_cleanup_rules), so the settings
# can take their defaults from it without depending on the cleanup engine.
list(APPEND RULES_SOURCES AppStyle.cpp)
