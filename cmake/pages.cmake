# The page table: Vite builds web/ into a folder, asset_gen (tools/) packs that folder into a
# generated source, and a static library of that source defines tr::config::page_table().

find_program(TESSARUNE_NPM npm)

# Both page builds run in the same web project: let only one run at a time.
set_property(GLOBAL APPEND PROPERTY JOB_POOLS tessarune_npm=1)

# Every file the page build reads: all of web/ but node_modules and the dist* build folders.
# Globbed again on each build, so a new file under web/ is noticed too.
function(_tessarune_web_inputs out_var)
  set(inputs)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/*)
  foreach(child IN LISTS children)
    get_filename_component(name ${child} NAME)
    if(name STREQUAL "node_modules" OR name MATCHES "^dist")
      continue()
    endif()
    if(IS_DIRECTORY ${child})
      file(GLOB_RECURSE nested CONFIGURE_DEPENDS ${child}/*)
      list(APPEND inputs ${nested})
    else()
      list(APPEND inputs ${child})
    endif()
  endforeach()
  set(${out_var} ${inputs} PARENT_SCOPE)
endfunction()

# tessarune_page_table(<target> <npm-script> <out-dir>): builds the pages with
# `npm run <npm-script> -- --outDir <out-dir> --emptyOutDir`, packs <out-dir> into
# ${CMAKE_BINARY_DIR}/generated/<target>.cpp and makes the static library <target> of it.
function(tessarune_page_table target npm_script out_dir)
  set(generated ${CMAKE_BINARY_DIR}/generated/${target}.cpp)
  set(stamp ${CMAKE_BINARY_DIR}/generated/${target}.pages.stamp)
  _tessarune_web_inputs(inputs)

  if(EXISTS ${CMAKE_SOURCE_DIR}/web/package.json)
    if(NOT TESSARUNE_NPM)
      message(FATAL_ERROR "npm was not found; it is needed to build the pages in web/")
    endif()
    add_custom_command(
      OUTPUT ${stamp}
      COMMAND ${TESSARUNE_NPM} --prefix ${CMAKE_SOURCE_DIR}/web run ${npm_script}
              -- --outDir ${out_dir} --emptyOutDir
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${inputs}
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/web
      JOB_POOL tessarune_npm
      COMMENT "Building the pages (npm run ${npm_script})"
      VERBATIM)
  else()
    # Stand-in while web/ has no project yet: an empty page folder.
    file(MAKE_DIRECTORY ${out_dir})
    add_custom_command(
      OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      VERBATIM)
  endif()

  # asset_gen rewrites its output only when the table changed, so an unchanged page build
  # recompiles nothing.
  add_custom_command(
    OUTPUT ${generated}
    COMMAND $<TARGET_FILE:asset_gen> ${out_dir} ${generated}
    DEPENDS asset_gen ${stamp}
    COMMENT "Packing the pages of ${out_dir}"
    VERBATIM)
  add_library(${target} STATIC ${generated})
  target_link_libraries(${target} PUBLIC tessarune_config)
endfunction()

tessarune_page_table(tessarune_pages build ${CMAKE_BINARY_DIR}/web-dist)
if(TESSARUNE_TESTS)
  tessarune_page_table(tessarune_test_pages build:test ${CMAKE_BINARY_DIR}/web-test-dist)
endif()
