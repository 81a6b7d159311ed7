# One-shot whisper-cli vs the kept-loaded whisper-server on the same 5 s WAV with the generated
# test model, and our own work around one server call.
add_executable(speech_bench SpeechBench.cpp)
target_link_libraries(speech_bench PRIVATE tamblor_recognition benchmark::benchmark benchmark::benchmark_main)
target_compile_definitions(speech_bench PRIVATE
  TAMBLOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TAMBLOR_RUNTIME_DIR="${TAMBLOR_RUNTIME_DIR}")
add_dependencies(speech_bench whisper_tools)
