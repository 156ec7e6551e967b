# What a cross build for Windows (cmake/mingw-w64-x86_64.cmake) needs beyond
# the toolchain: the header-only libraries taken from the build machine, and
# wine to run the tests.

# CLI11 and nlohmann-json are header-only. Their Debian config files point at
# /usr/include, which must not reach the cross compiler, so their headers are
# copied into the build folder and offered through config files of our own.
set(VESTREL_HOST_INCLUDE_DIR /usr/include CACHE PATH "Where the build machine's header-only libraries are")
set(vestrel_host_headers ${CMAKE_BINARY_DIR}/host-headers)
function(vestrel_host_header_package package target folder)
  if(NOT EXISTS ${VESTREL_HOST_INCLUDE_DIR}/${folder})
    return()
  endif()
  file(COPY ${VESTREL_HOST_INCLUDE_DIR}/${folder} DESTINATION ${vestrel_host_headers}/include)
  set(dir ${vestrel_host_headers}/cmake/${package})
  file(WRITE ${dir}/${package}Config.cmake
       "if(NOT TARGET ${target})\n"
       "  add_library(${target} INTERFACE IMPORTED)\n"
       "  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES \"${vestrel_host_headers}/include\")\n"
       "endif()\n")
  set(${package}_DIR ${dir} CACHE PATH "" FORCE)
endfunction()
vestrel_host_header_package(CLI11 CLI11::CLI11 CLI)
vestrel_host_header_package(nlohmann_json nlohmann_json::nlohmann_json nlohmann)

# Test programs run under wine64, in a prefix inside the build folder.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(VESTREL_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "The wine prefix the tests run in")
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh ${VESTREL_WINE_PREFIX})
endif()

# Nothing here builds the window, the umockdev tests or the benchmarks:
# Debian has none of their libraries for MinGW.
foreach(option VESTREL_WITH_QT VESTREL_WITH_UMOCKDEV_TESTS VESTREL_BUILD_BENCH)
  set(${option} OFF CACHE BOOL "" FORCE)
endforeach()
