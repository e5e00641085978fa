# Reading the includes of a source file as the compiler resolves them. Shared by the checks that run
# with -P over the source files (CoreBoundary.cmake, IncludeRules.cmake).

# The path each #include line of `file` names, one list entry per line, as `<kind>|<path>` with kind
# "quote" or "angle". Commented-out lines are not includes.
function(read_includes file out)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include")
  set(found "")
  foreach(line ${lines})
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\"")
      list(APPEND found "quote|${CMAKE_MATCH_1}")
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]*)>")
      list(APPEND found "angle|${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# Where an include leads, relative to `root` (the source folder) when it lies below it. `.` and `..`
# are folded, so "web/../platform/linux/x.h" is "platform/linux/x.h". A quoted include is looked
# for beside the including file first, as the compiler does: one that exists there, or one that
# starts with `.` or `..`, is that file; otherwise it names a path below the include folders.
function(resolve_include file kind include root out)
  cmake_path(SET normal NORMALIZE "${include}")
  if(kind STREQUAL "quote")
    get_filename_component(folder "${file}" DIRECTORY)
    cmake_path(APPEND folder "${include}" OUTPUT_VARIABLE beside)
    cmake_path(NORMAL_PATH beside)
    if(EXISTS "${beside}" OR include MATCHES "^\\.")
      cmake_path(IS_PREFIX root "${beside}" NORMALIZE below)
      if(below)
        cmake_path(RELATIVE_PATH beside BASE_DIRECTORY "${root}" OUTPUT_VARIABLE normal)
      else()
        set(normal "${beside}")
      endif()
    endif()
  endif()
  set(${out} "${normal}" PARENT_SCOPE)
endfunction()

# Every include of `file` with where it leads, as list entries `<include>|<resolved>`.
function(resolved_includes file root out)
  read_includes("${file}" includes)
  set(found "")
  foreach(entry ${includes})
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 kind)
    list(GET entry 1 include)
    resolve_include("${file}" "${kind}" "${include}" "${root}" resolved)
    list(APPEND found "${include}|${resolved}")
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()
