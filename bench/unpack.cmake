# Unpacking speed and peak memory beside unzip, 7zz x and unrar x, and the
# core's share on top of the engine (bench/unpack_run drives it).
add_executable(unpack_bench ${CMAKE_CURRENT_SOURCE_DIR}/unpack_bench.cpp)
target_link_libraries(unpack_bench PRIVATE PocletCore)
