# Each library shows its users only its own folder of headers, so that an
# include pointing against the layers ("transfer" reaching into "core") fails
# to compile instead of slipping through a shared src/ include path.
#
#   vestrel_headers(<target> <folder under src/>...)
#
# makes build/include/<target>/<folder> a link to src/<folder> and puts
# build/include/<target> on the target's public include path. Where the file
# system cannot make links, the whole src/ folder is used instead.
#
# A library is named after its first folder, "/" read as "_" and "backends"
# as "backend": src/backends/sim is vestrel_backend_sim, src/cli/output
# vestrel_cli_output; a word may follow (src/qt's vestrel_qt_window).
function(vestrel_headers target)
  list(GET ARGN 0 first)
  string(REGEX REPLACE "^backends/" "backend/" stem "${first}")
  string(REPLACE "/" "_" stem "vestrel_${stem}")
  if(NOT target STREQUAL stem AND NOT target MATCHES "^${stem}_[a-z0-9]+$")
    message(FATAL_ERROR "vestrel_headers(${target}): the library of src/${first} is named ${stem} or ${stem}_<word>")
  endif()
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  set(linked TRUE)
  foreach(folder IN LISTS ARGN)
    if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/src/${folder})
      message(FATAL_ERROR "vestrel_headers(${target}): no folder src/${folder}")
    endif()
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(NOT IS_SYMLINK ${root}/${folder})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${root}/${folder} RESULT made SYMBOLIC)
      if(NOT made EQUAL 0)
        set(linked FALSE)
      endif()
    endif()
  endforeach()
  # A header-only library passes its folder on only to its users.
  get_target_property(type ${target} TYPE)
  set(scope PUBLIC)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  endif()
  if(linked)
    target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${root}>)
  else()
    target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>)
  endif()
endfunction()
