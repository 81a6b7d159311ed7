# Trimming, pause shortening and the WAV image of 300 s of audio.
add_executable(audio_bench AudioBench.cpp)
target_link_libraries(audio_bench PRIVATE tamblor_input benchmark::benchmark benchmark::benchmark_main)
