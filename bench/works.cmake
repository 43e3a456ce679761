# An unpack through the work queue beside Unpacker::unpack called directly,
# and the longest stall of the main thread's event loop while the queue's
# worker runs (bench/works_run drives it).
add_executable(works_bench ${CMAKE_CURRENT_SOURCE_DIR}/works_bench.cpp)
target_link_libraries(works_bench PRIVATE PocletModel)
