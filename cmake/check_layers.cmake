# Fails when a file of src/ includes a folder above its own, or a back-end header outside a back
# end. Run as: cmake -DSOURCE_DIR=<src> -P check_layers.cmake
#
# Each folder may include itself and the folders listed for it (the layers drawn in
# src/CMakeLists.txt). A back end may include everything its interface folder may, and its own.

cmake_minimum_required(VERSION 3.25)

set(allowed_base "")
set(allowed_config base)
set(allowed_shell base config)
set(allowed_platform base config shell)
set(allowed_settings base config shell platform)
set(allowed_editor base config shell platform settings)
set(allowed_capture/imaging base config shell platform settings)
set(allowed_capture/saving base config shell platform settings capture/imaging)
set(allowed_capture base config shell platform settings editor capture/imaging capture/saving)
set(allowed_library base config shell platform settings editor capture/imaging capture/saving
  capture)
set(allowed_delivery base config shell platform settings editor capture/imaging capture/saving
  capture library)
set(allowed_editor/scroll base config shell platform settings editor capture/imaging
  capture/saving capture library delivery)
set(allowed_editor/burst base config shell platform settings editor capture/imaging
  capture/saving capture library delivery editor/scroll)
set(allowed_ai base config shell platform settings)
set(allowed_updates base config shell platform settings)
set(allowed_app base config shell platform settings editor capture/imaging capture/saving capture
  library delivery editor/scroll editor/burst ai updates)
set(allowed_shell/gtk shell ${allowed_shell})
set(allowed_platform/linux platform ${allowed_platform})
set(back_ends shell/gtk platform/linux)

# Headers of the desktop libraries only a back end may include.
set(back_end_header "^(gtk|gdk|gdkx|webkit2|webkit|X11|xcb|curl|libayatana-appindicator|glib|gio|glib-object)[/.]")

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
set(faults "")
foreach(file ${files})
  get_filename_component(folder ${file} DIRECTORY)
  if(folder STREQUAL "")
    continue()  # main.cpp: the program itself
  endif()
  if(NOT DEFINED allowed_${folder})
    string(APPEND faults "\n  ${file}: the folder ${folder} has no layer; add it to cmake/check_layers.cmake")
    continue()
  endif()
  set(allowed ${folder} ${allowed_${folder}})
  file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line ${includes})
    if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      get_filename_component(target ${CMAKE_MATCH_1} DIRECTORY)
      if(NOT target IN_LIST allowed)
        string(APPEND faults "\n  ${file}: ${folder} may not include ${CMAKE_MATCH_1}")
      endif()
    elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
      set(header ${CMAKE_MATCH_1})
      if(header MATCHES "${back_end_header}" AND NOT folder IN_LIST back_ends)
        string(APPEND faults "\n  ${file}: only a back end may include <${header}>")
      endif()
    endif()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Include layers broken:${faults}")
endif()
