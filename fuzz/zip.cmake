# The engine's ZIP pieces that read archive data: the entry decoders (with
# WinZip AES in front) and the central-directory name reader.
poclet_add_fuzzer(fuzz_zip SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_zip.cpp LIBS poclet_zip SEEDS seeds/fuzz_zip)
