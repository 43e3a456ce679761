# AZO decoding speed and peak memory beside liblzma's LZMA decoder (bench/azo_run drives it).
add_executable(azo_bench ${CMAKE_CURRENT_SOURCE_DIR}/azo_bench.cpp)
target_link_libraries(azo_bench PRIVATE poclet_azo LibLZMA::LibLZMA)
