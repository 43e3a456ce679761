# The archive preview with a listing of tens of thousands of entries: the
# time to show it beside the core's own listing call, the longest stall of
# the main thread meanwhile, a search keystroke and a scroll to the end
# (bench/preview_run drives it).
add_executable(preview_bench ${CMAKE_CURRENT_SOURCE_DIR}/preview_bench.cpp)
target_link_libraries(preview_bench PRIVATE PocletUi)
