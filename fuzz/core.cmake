# The core's parsers of outside bytes: the in-process ZIP reader (list and
# extract) and the decoder of the engine's answer.
poclet_add_fuzzer(fuzz_core_zip SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_core_zip.cpp LIBS PocletCore
  SEEDS seeds/fuzz_core_zip)
poclet_add_fuzzer(fuzz_core_answer SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_core_answer.cpp LIBS PocletCore
  SEEDS seeds/fuzz_core_answer)
