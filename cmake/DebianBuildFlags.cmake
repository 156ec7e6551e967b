# Debian's hardening flags (dpkg-buildflags with hardening=+all: stack
# protector, format checks, _FORTIFY_SOURCE, RELRO and immediate binding) on
# every optimised Linux build, so that the Debian package made from any build
# folder is hardened as Debian's own packages are. The optimisation and debug
# flags stay the build type's; sanitizer builds take none (fortified string
# functions hide faults from AddressSanitizer).
option(VESTREL_DEBIAN_BUILDFLAGS "Debian's hardening flags from dpkg-buildflags" ON)

function(vestrel_debian_buildflags)
  if(NOT VESTREL_DEBIAN_BUILDFLAGS OR WIN32 OR VESTREL_SANITIZE)
    return()
  endif()
  if(NOT CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    return()  # _FORTIFY_SOURCE needs optimisation
  endif()
  find_program(VESTREL_DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT VESTREL_DPKG_BUILDFLAGS)
    message(STATUS "dpkg-buildflags not found (Debian: apt-get install dpkg-dev): no hardening flags")
    return()
  endif()
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${VESTREL_DPKG_BUILDFLAGS} --get ${kind}
                    OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
    endif()
    separate_arguments(value UNIX_COMMAND "${value}")
    # The build type chooses optimisation and debug information; paths stay as they are.
    list(FILTER value EXCLUDE REGEX "^(-g.*|-O.*|-ffile-prefix-map=.*|-fdebug-prefix-map=.*)$")
    set(${kind} ${value})
  endforeach()
  add_compile_options(${CPPFLAGS} ${CXXFLAGS})
  add_link_options(${LDFLAGS})
  message(STATUS "Debian hardening flags: ${CPPFLAGS} ${CXXFLAGS} ${LDFLAGS}")
endfunction()
vestrel_debian_buildflags()
