# Debian's hardening for every program the project builds: the flags dpkg-buildflags gives with all
# hardening features on (stack protector, fortified functions, format checks, relro, immediate
# binding), so a program that may run as root carries the protections Debian expects of it.
# Optimisation and debug flags stay the build type's; without dpkg-buildflags nothing is added.
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT DPKG_BUILDFLAGS)
  message(STATUS "dpkg-buildflags not found: programs are built without Debian's hardening flags")
  return()
endif()

set(ENV{DEB_BUILD_MAINT_OPTIONS} "hardening=+all")
function(quillora_buildflags kind out)
  execute_process(COMMAND ${DPKG_BUILDFLAGS} --get ${kind} OUTPUT_VARIABLE flags
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(kept "")
  foreach(flag ${flags})
    if(flag MATCHES "^(-fstack-protector|-fstack-clash-protection|-fcf-protection|-D_FORTIFY_SOURCE|-Wformat|-Werror=format|-Wl,-z,|-fPIE|-pie)")
      list(APPEND kept "${flag}")
    endif()
  endforeach()
  set(${out} "${kept}" PARENT_SCOPE)
endfunction()

quillora_buildflags(CPPFLAGS hardening_cppflags)
quillora_buildflags(CXXFLAGS hardening_cxxflags)
quillora_buildflags(LDFLAGS hardening_ldflags)
# Fortified functions need optimisation; an unoptimised build would only warn about it.
foreach(flag ${hardening_cppflags} ${hardening_cxxflags})
  if(flag MATCHES "^-D_FORTIFY_SOURCE")
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:${flag}>)
  else()
    add_compile_options(${flag})
  endif()
endforeach()
add_link_options(${hardening_ldflags})
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()
# Debian 12's dpkg-buildflags leaves out stack-clash and control-flow protection, which its
# compilers support (Debian 13's gives both): add them where the flags above lack them.
include(CheckCXXCompilerFlag)
foreach(flag -fstack-clash-protection -fcf-protection)
  if(NOT "${hardening_cxxflags}" MATCHES "${flag}")
    string(MAKE_C_IDENTIFIER "HAS${flag}" has_flag)
    check_cxx_compiler_flag(${flag} ${has_flag})
    if(${has_flag})
      add_compile_options(${flag})
    endif()
  endif()
endforeach()
