# Embeds the scripts that the web views inject (the *.js files beside this one) into the GTK
# backend as a generated header, so that the script texts live in real .js files. Editing a
# script re-runs this step.
set(_webkit_scripts_dir ${CMAKE_CURRENT_LIST_DIR})
set(_webkit_scripts_out ${CMAKE_BINARY_DIR}/generated/webkit)
file(GLOB _webkit_scripts CONFIGURE_DEPENDS ${_webkit_scripts_dir}/*.js)
list(SORT _webkit_scripts)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_webkit_scripts})

set(_webkit_entries "")
foreach(_script ${_webkit_scripts})
  get_filename_component(_name ${_script} NAME)
  file(READ ${_script} _hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," _bytes "${_hex}")
  string(MAKE_C_IDENTIFIER "${_name}" _identifier)
  string(APPEND _webkit_entries "inline constexpr char ${_identifier}[] = {${_bytes} '\\0'};\n")
endforeach()

file(MAKE_DIRECTORY ${_webkit_scripts_out})
file(CONFIGURE OUTPUT ${_webkit_scripts_out}/WebKitScriptTexts.h CONTENT [=[
#pragma once
// Generated from the .js files of src/platform/linux/gtk/webkit by WebKitScripts.cmake; do not edit.
namespace quillora::webKitScripts {
@_webkit_entries@} // namespace quillora::webKitScripts
]=] @ONLY)
target_include_directories(quillora_gtk PRIVATE ${CMAKE_BINARY_DIR}/generated/webkit)
