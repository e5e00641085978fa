# Fails when a core file includes a header of the Linux backend or of a library only the backend
# may use. Run with -P: -DFILE_LIST=<file naming one file a line> -DSOURCE_ROOT=<the src folder>
# [-DSTAMP=<file written on success>].
# The core's include path already lacks these libraries' folders; this catches the ones that live
# in the system's default include folders (curl, OpenSSL, libzip, libplist, the system calls) and
# the backend's own headers below src/platform/linux, also when a path reaches them through `..`.
include(${CMAKE_CURRENT_LIST_DIR}/IncludePaths.cmake)
set(_forbidden
  "platform/linux/" "gtk/" "gdk/" "gdk-pixbuf/" "glib" "gio/" "gobject/" "webkit" "jsc/"
  "JavaScriptCore/" "libsoup" "curl/" "openssl/" "zip.h" "zipconf.h" "plist/" "X11/" "spawn.h"
  "sys/" "unistd.h" "fcntl.h" "signal.h" "pthread.h" "dirent.h" "poll.h" "dlfcn.h" "pwd.h" "grp.h"
  "termios.h" "malloc.h" "errno.h")
set(_pattern "")
foreach(prefix ${_forbidden})
  string(REGEX REPLACE "([.+])" "\\\\\\1" prefix "${prefix}")
  list(APPEND _pattern "${prefix}")
endforeach()
list(JOIN _pattern "|" _pattern)
set(_backend "^(${_pattern})")

file(STRINGS "${FILE_LIST}" _files)
set(_found "")
foreach(file ${_files})
  resolved_includes("${file}" "${SOURCE_ROOT}" includes)
  foreach(entry ${includes})
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 include)
    list(GET entry 1 resolved)
    if(resolved MATCHES "${_backend}")
      string(APPEND _found "\n  ${file}: ${include}")
    endif()
  endforeach()
endforeach()
if(_found)
  message(FATAL_ERROR "The core includes backend headers; reach them through a src/platform interface:${_found}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
