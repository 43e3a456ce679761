# Packing speed, archive size and peak memory beside zip -6 and 7zz, plain and
# with a password (bench/pack_run drives it).
add_executable(pack_bench ${CMAKE_CURRENT_SOURCE_DIR}/pack_bench.cpp)
target_link_libraries(pack_bench PRIVATE PocletCore)
add_dependencies(pack_bench poclet-engine)
target_compile_definitions(pack_bench PRIVATE POCLET_ENGINE="$<TARGET_FILE:poclet-engine>")
