# The hub link's framing and message decoding: the bytes a hub may send.
poclet_add_fuzzer(fuzz_quel SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_quel.cpp LIBS PocletModel
  SEEDS seeds/fuzz_quel)
