# Packing speed, archive size and peak memory beside zip -6 and 7zz (bench/pack_run drives it).
add_executable(pack_bench ${CMAKE_CURRENT_SOURCE_DIR}/pack_bench.cpp)
target_link_libraries(pack_bench PRIVATE PocletCore)
