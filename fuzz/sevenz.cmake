# Opening and walking a 7z archive from arbitrary bytes.
poclet_add_fuzzer(fuzz_sevenz SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_sevenz.cpp LIBS poclet_sevenz
  SEEDS seeds/fuzz_sevenz)
