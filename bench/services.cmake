# Many archives queued by one Services call with the main window shown: the
# call's answer, the longest stall of the main thread, the whole run and a
# SIGTERM in the middle of it (bench/services_run drives it).
add_executable(services_bench ${CMAKE_CURRENT_SOURCE_DIR}/services_bench.cpp)
target_link_libraries(services_bench PRIVATE PocletApp Qt6::DBus)
