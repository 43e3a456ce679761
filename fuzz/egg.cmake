# The EGG reader's fuzz targets (scripts/fuzz fuzz_egg_archive <seconds>).
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/egg_archive.cpp AND TARGET poclet_egg)
  poclet_add_fuzzer(fuzz_egg_archive SOURCES egg_archive.cpp LIBS poclet_egg)
endif()
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/egg_extract.cpp AND TARGET poclet_egg)
  poclet_add_fuzzer(fuzz_egg_extract SOURCES egg_extract.cpp LIBS poclet_egg)
endif()
