# The hub link's framing and message decoding: the bytes a hub may send.
if(TARGET PocletModel)
  poclet_add_fuzzer(quel_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/quel_fuzz.cpp LIBS PocletModel
    SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/quel_seeds)
endif()
