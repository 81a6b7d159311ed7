# Text shaping on one dictation: dictionary rules, sound-alike fixes, British spelling.
add_executable(shaping_bench ShapingBench.cpp)
target_link_libraries(shaping_bench PRIVATE tamblor_text benchmark::benchmark benchmark::benchmark_main)
