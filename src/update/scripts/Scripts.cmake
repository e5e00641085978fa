# Embeds the update scripts into the core as byte arrays of a generated header, so the texts live in
# real .sh files. Editing a script re-runs this step.
set(_scripts_dir ${CMAKE_CURRENT_LIST_DIR})
set(_scripts_out ${CMAKE_BINARY_DIR}/generated/update)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${_scripts_dir}/apply.sh ${_scripts_dir}/swap.sh)

file(READ ${_scripts_dir}/apply.sh _apply)
file(READ ${_scripts_dir}/swap.sh _swap)

# The script files end with a line feed; the texts end without one.
function(_quillora_bytes name text out)
  string(REGEX REPLACE "\n$" "" text "${text}")
  file(WRITE ${_scripts_out}/${name}.tmp "${text}")
  file(READ ${_scripts_out}/${name}.tmp hex HEX)
  file(REMOVE ${_scripts_out}/${name}.tmp)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY ${_scripts_out})
_quillora_bytes(apply "${_apply}" _apply_bytes)
_quillora_bytes(swap "${_swap}" _swap_bytes)
file(CONFIGURE OUTPUT ${_scripts_out}/ScriptTexts.h CONTENT [=[
#pragma once
// Generated from src/update/scripts by Scripts.cmake; do not edit.
namespace quillora::Updater::scriptTexts {
inline constexpr char apply[] = {@_apply_bytes@ '\0'};
inline constexpr char swap[] = {@_swap_bytes@ '\0'};
} // namespace quillora::Updater::scriptTexts
]=] @ONLY)
target_include_directories(quillora_core PRIVATE ${CMAKE_BINARY_DIR}/generated)
