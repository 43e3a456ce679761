# The ALZ reader: opening an archive and extracting every entry.
poclet_add_fuzzer(fuzz_alz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/alz_fuzz.cpp LIBS poclet_alz SEEDS seeds/fuzz_alz)
