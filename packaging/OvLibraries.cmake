# SPDX-License-Identifier: MIT
# The installed libraries and what they depend on, told once where each
# library is defined and turned into every file that must name it: the link
# of the target, its pkg-config file, the CMake package's find_dependency
# lines and the Debian -dev package's dependencies (packaging/).
#
#   ov_installed_library(<target> NAME <suffix> DESCRIPTION <text> [REQUIRES <target>...])
#     Installs <target> as libostrel-vorbel-<suffix>.a, OstrelVorbel::<suffix>
#     in the CMake package (component <suffix>) and ostrel-vorbel-<suffix>.pc,
#     which requires the .pc files of the libraries of ours it links.
#
#   ov_dependency(<target> <PUBLIC|PRIVATE>
#                 [PKG_CONFIG <module>] [FIND_PACKAGE <arguments>...] [LINK <targets>...]
#                 [LIBS <flags>...] [DEBIAN <package>] [DEBIAN_SUGGESTS <package>])
#     Links a library from outside. With FIND_PACKAGE it is found by CMake
#     and LINK names its imported targets; without, it is found by
#     pkg-config under <module>. One line per dependency, for example
#       ov_dependency(smtp PRIVATE PKG_CONFIG libidn2 DEBIAN libidn2-dev)
#
# The libraries are static, so a private dependency is linked by every
# program that uses them: the pkg-config files put every dependency under
# Requires (not Requires.private, which `pkg-config --libs` leaves out).

function(ov_installed_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAME;DESCRIPTION" "REQUIRES")
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ostrel-vorbel-${arg_NAME}
    EXPORT_NAME ${arg_NAME}
    OV_PACKAGE_NAME ${arg_NAME}
    OV_DESCRIPTION "${arg_DESCRIPTION}")
  set_property(GLOBAL APPEND PROPERTY OV_INSTALLED_LIBRARIES ${target})
  foreach(required IN LISTS arg_REQUIRES)
    set_property(TARGET ${target} APPEND PROPERTY OV_REQUIRES_OURS ${required})
  endforeach()
endfunction()

function(ov_dependency target scope)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "PKG_CONFIG;DEBIAN;DEBIAN_SUGGESTS" "FIND_PACKAGE;LINK;LIBS")
  if(arg_FIND_PACKAGE)
    find_package(${arg_FIND_PACKAGE} REQUIRED)
    list(JOIN arg_FIND_PACKAGE " " _arguments)
    set(_find "find_dependency(${_arguments})")
    set(_link ${arg_LINK})
  elseif(arg_PKG_CONFIG)
    string(MAKE_C_IDENTIFIER "OV_${arg_PKG_CONFIG}" _variable)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(${_variable} REQUIRED IMPORTED_TARGET GLOBAL ${arg_PKG_CONFIG})
    set(_find "find_dependency(PkgConfig)\npkg_check_modules(${_variable} REQUIRED IMPORTED_TARGET ${arg_PKG_CONFIG})")
    set(_link PkgConfig::${_variable})
  endif()
  if(_link)
    target_link_libraries(${target} ${scope} ${_link})
  endif()
  if(_find)
    set_property(TARGET ${target} APPEND PROPERTY OV_CMAKE_FIND "${_find}")
  endif()
  if(arg_PKG_CONFIG)
    set_property(TARGET ${target} APPEND PROPERTY OV_PC_REQUIRES ${arg_PKG_CONFIG})
  endif()
  if(arg_LIBS)
    set_property(TARGET ${target} APPEND PROPERTY OV_PC_LIBS ${arg_LIBS})
  endif()
  if(arg_DEBIAN)
    set_property(GLOBAL APPEND PROPERTY OV_DEBIAN_DEPENDS ${arg_DEBIAN})
  endif()
  if(arg_DEBIAN_SUGGESTS)
    set_property(GLOBAL APPEND PROPERTY OV_DEBIAN_SUGGESTS ${arg_DEBIAN_SUGGESTS})
  endif()
endfunction()
