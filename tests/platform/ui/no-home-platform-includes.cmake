# The screen toolkit stands below the home platform: no file of src/platform/ui (ui::testing
# included) may include anything of src/platform/hk, since the toolkit's library does not link
# with it and a header-only use would still tie the two together.
# Run with: cmake -DUI_DIR=<src/platform/ui> -P no-home-platform-includes.cmake
file(GLOB_RECURSE _files "${UI_DIR}/*.h" "${UI_DIR}/*.cpp")
if(NOT _files)
  message(FATAL_ERROR "no sources found under ${UI_DIR}")
endif()
set(_found "")
foreach(_f IN LISTS _files)
  file(STRINGS "${_f}" _lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]platform/hk/")
  foreach(_l IN LISTS _lines)
    file(RELATIVE_PATH _rel "${UI_DIR}" "${_f}")
    list(APPEND _found "${_rel}: ${_l}")
  endforeach()
endforeach()
if(_found)
  list(JOIN _found "\n  " _text)
  message(FATAL_ERROR "the screen toolkit includes the home platform:\n  ${_text}")
endif()
