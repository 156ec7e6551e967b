# The Windows programs' resources: the icon, the version (from project()) and,
# for the window, the manifest (common controls 6, per-monitor dots per inch).
#
#   vestrel_windows_resources(<target> <description> [MANIFEST] [RUSSIAN <description>])
#
# The version's texts come in Russian, then English; without RUSSIAN the
# Russian block repeats the English description.
enable_language(RC)

function(vestrel_windows_resources target description)
  cmake_parse_arguments(PARSE_ARGV 2 arg "MANIFEST" "RUSSIAN" "")
  set(VESTREL_RC_NAME ${target})
  set(VESTREL_RC_FILE ${target}.exe)
  set(VESTREL_RC_DESCRIPTION "${description}")
  set(VESTREL_RC_DESCRIPTION_RU "${description}")
  if(arg_RUSSIAN)
    set(VESTREL_RC_DESCRIPTION_RU "${arg_RUSSIAN}")
  endif()
  set(VESTREL_RC_ICON ${PROJECT_SOURCE_DIR}/packaging/windows/vestrel.ico)
  set(VESTREL_RC_MANIFEST "")
  set(dir ${PROJECT_BINARY_DIR}/resources/${target})
  if(arg_MANIFEST)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/vestrel.exe.manifest ${dir}/${target}.exe.manifest @ONLY)
    set(VESTREL_RC_MANIFEST "1 24 \"${dir}/${target}.exe.manifest\"")  # 24: RT_MANIFEST
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in ${dir}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${dir}/${target}.rc)
  # resource.h: the ids the script shares with the window's code.
  set_property(SOURCE ${dir}/${target}.rc PROPERTY INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR}/src/win32)
  set_property(SOURCE ${dir}/${target}.rc APPEND PROPERTY OBJECT_DEPENDS
               ${PROJECT_SOURCE_DIR}/packaging/windows/vestrel.ico ${PROJECT_SOURCE_DIR}/src/win32/resource.h)
endfunction()
