# PPMd decoding speed beside 7zz's own single-threaded extraction (bench/ppmd_run drives it).
add_executable(ppmd_bench ${CMAKE_CURRENT_SOURCE_DIR}/ppmd_bench.cpp)
target_link_libraries(ppmd_bench PRIVATE poclet_sevenz_coders)
