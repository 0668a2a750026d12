# The AVI writer, on the AVIFile layer. Included by app/CMakeLists.txt (and by the tests and
# benchmarks that need it when the application folder is not in the build).
include_guard(GLOBAL)
add_library(lumo_avisave STATIC ${CMAKE_CURRENT_LIST_DIR}/AviSave.cpp)
target_link_libraries(lumo_avisave PUBLIC lumo_avifile lumo_vcl lumo_win32)
