# The bandwidth test runs on libiperf and prints its results with cJSON.
#
# libiperf carries its own copy of the cJSON functions, with 64-bit integers. It must
# come before libcjson on the link line so that every cJSON call of the process,
# libiperf's own included, binds to that copy; the other way round libiperf's byte
# counts above 2 GiB read back as 2147483647. A test checks this.
find_package(Iperf REQUIRED)
find_package(cJSON REQUIRED)
target_link_libraries(desk_core PUBLIC Iperf::Iperf cjson ${CMAKE_DL_LIBS})

# The bandwidth tool reaches the library's connect and reporter callbacks by giving
# these functions of the library's interface its own definitions (the library installs
# them by address); the program must export them so the library binds to them.
foreach(sym iperf_on_connect iperf_reporter_callback iperf_json_start iperf_json_finish
            iperf_client_end cJSON_AddItemToObject)
  target_link_options(desk_core INTERFACE "LINKER:--export-dynamic-symbol=${sym}")
endforeach()
