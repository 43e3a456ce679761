# The ALZ reader: opening an archive and extracting every entry.
poclet_add_fuzzer(fuzz_alz SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_alz.cpp LIBS poclet_alz SEEDS seeds/fuzz_alz)
