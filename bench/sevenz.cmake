# The 7z reader on its own: extracts every entry of an archive to <out>/<index>,
# as the engine does, for bench/sevenz_bench to time beside the engine and 7zz.
add_executable(bench_sevenz_extract ${CMAKE_CURRENT_LIST_DIR}/sevenz_extract.cpp)
target_link_libraries(bench_sevenz_extract PRIVATE poclet_sevenz)
