# The two 7z coders of formats/sevenz/coders, each fed arbitrary streams.
poclet_add_fuzzer(fuzz_ppmd SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_ppmd.cpp LIBS poclet_sevenz_coders
  SEEDS seeds/fuzz_ppmd)
poclet_add_fuzzer(fuzz_bcj2 SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_bcj2.cpp LIBS poclet_sevenz_coders
  SEEDS seeds/fuzz_bcj2)
