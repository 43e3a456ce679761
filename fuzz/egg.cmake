# The EGG reader's fuzz targets (scripts/fuzz fuzz_egg_archive <seconds>).
poclet_add_fuzzer(fuzz_egg_archive SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/egg_archive.cpp LIBS poclet_egg
  SEEDS seeds/fuzz_egg)
poclet_add_fuzzer(fuzz_egg_extract SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/egg_extract.cpp LIBS poclet_egg
  SEEDS seeds/fuzz_egg)
