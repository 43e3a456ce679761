# The AZO decompressor on whole streams.
poclet_add_fuzzer(fuzz_azo SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_azo.cpp LIBS poclet_azo ZLIB::ZLIB
  SEEDS seeds/fuzz_azo)
