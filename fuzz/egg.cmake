# The EGG reader's fuzz targets (scripts/fuzz fuzz_egg_archive <seconds>).
poclet_add_fuzzer(fuzz_egg_archive SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_egg_archive.cpp LIBS poclet_egg
  SEEDS seeds/fuzz_egg)
poclet_add_fuzzer(fuzz_egg_extract SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_egg_extract.cpp LIBS poclet_egg
  SEEDS seeds/fuzz_egg)
