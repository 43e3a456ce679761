# EGG extraction through the engine beside zlib and liblzma on the same
# streams (bench/egg_run drives it); the archives come from the test writer.
add_executable(egg_bench ${CMAKE_CURRENT_SOURCE_DIR}/egg_bench.cpp)
target_link_libraries(egg_bench PRIVATE poclet_test_support ZLIB::ZLIB LibLZMA::LibLZMA)
add_dependencies(egg_bench poclet-engine)
