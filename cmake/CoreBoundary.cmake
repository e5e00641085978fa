# Fails when a core file includes a header of the Linux backend or of a library only the backend
# may use. Run with -P: -DFILE_LIST=<file naming one file a line> [-DSTAMP=<file written on success>].
# The core's include path already lacks these libraries' folders; this catches the ones that live
# in the system's default include folders (curl, OpenSSL, libzip, libplist, POSIX processes) and
# the backend's own headers below src/platform/linux.
set(_forbidden
  "platform/linux/" "gtk/" "gdk/" "gdk-pixbuf/" "glib" "gio/" "gobject/" "webkit" "jsc/"
  "JavaScriptCore/" "libsoup" "curl/" "openssl/" "zip.h" "zipconf.h" "plist/" "X11/" "spawn.h"
  "sys/wait.h" "sys/syscall.h")
set(_pattern "")
foreach(prefix ${_forbidden})
  string(REGEX REPLACE "([.+])" "\\\\\\1" prefix "${prefix}")
  list(APPEND _pattern "${prefix}")
endforeach()
list(JOIN _pattern "|" _pattern)
set(_include "^[ \t]*#[ \t]*include[ \t]*[<\"](${_pattern})")

file(STRINGS "${FILE_LIST}" _files)
set(_found "")
foreach(file ${_files})
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${lines})
    if(line MATCHES "${_include}")
      string(STRIP "${line}" line)
      string(APPEND _found "\n  ${file}: ${line}")
    endif()
  endforeach()
endforeach()
if(_found)
  message(FATAL_ERROR "The core includes backend headers; reach them through a src/platform interface:${_found}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
