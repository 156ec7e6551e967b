# Writes THIRD-PARTY-NOTICES.txt for the Windows ZIP from the copyright files
# of the Debian packages whose code the cross build compiles into the
# programs.  cmake -DOUTPUT=<file> -P notices.cmake
set(parts
  "CLI11 (in vestrel-cli.exe)|libcli11-dev"
  "JSON for Modern C++ (in vestrel-cli.exe)|nlohmann-json3-dev"
  "MinGW-w64 run-time and winpthreads (in both programs)|mingw-w64-x86-64-dev"
  "GCC run-time libraries, libstdc++ and libgcc (in both programs, under GPL 3 with the GCC Runtime Library Exception)|gcc-mingw-w64-x86-64-posix-runtime")
set(text "Licences of the libraries compiled into vestrel.exe and vestrel-cli.exe\n")
foreach(part IN LISTS parts)
  string(REPLACE "|" ";" fields "${part}")
  list(GET fields 0 title)
  list(GET fields 1 package)
  set(file /usr/share/doc/${package}/copyright)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${file} is missing (apt-get install ${package})")
  endif()
  file(READ ${file} copyright)
  string(APPEND text "\n\n==== ${title}\n\n${copyright}")
endforeach()
file(WRITE ${OUTPUT} "${text}")
