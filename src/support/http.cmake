list(APPEND AREA_SOURCES HttpClient.cpp MultipartBody.cpp Redaction.cpp)
list(APPEND AREA_LIBS CURL::libcurl Qt6::Core)
