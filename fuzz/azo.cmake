poclet_add_fuzzer(fuzz_azo SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_azo.cpp LIBS poclet_azo)
