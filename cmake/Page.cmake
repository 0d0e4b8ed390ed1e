# The page: pictures and bundle built by Node, then turned into the embedded
# asset table and the window icon, linked as the library qvl_page_assets.
set(QVL_PAGE_GEN ${QVL_GENERATED_DIR}/page)
if(QVL_PAGE_DIST)
  set(QVL_PAGE_OUT ${QVL_PAGE_DIST})
  set(QVL_PAGE_STAMP ${QVL_PAGE_OUT}/dist/index.html)
else()
  set(QVL_PAGE_OUT ${CMAKE_BINARY_DIR}/page)
  set(QVL_PAGE_STAMP ${QVL_PAGE_OUT}/dist/index.html)
  file(GLOB_RECURSE _page_inputs CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/ui/*.js ${CMAKE_SOURCE_DIR}/ui/*.jsx ${CMAKE_SOURCE_DIR}/ui/*.css
    ${CMAKE_SOURCE_DIR}/ui/*.html ${CMAKE_SOURCE_DIR}/ui/assets/*
    ${CMAKE_SOURCE_DIR}/tools/images/*.mjs)
  list(FILTER _page_inputs EXCLUDE REGEX "\\.test\\.jsx?$")
  add_custom_command(
    OUTPUT ${QVL_PAGE_STAMP} ${QVL_PAGE_OUT}/logo.rgba
    COMMAND ${NODE} ${CMAKE_SOURCE_DIR}/tools/build-page.mjs --profile ${QVL_BUILD_PROFILE} --out ${QVL_PAGE_OUT}
    DEPENDS ${_page_inputs} ${CMAKE_SOURCE_DIR}/tools/build-page.mjs ${QVL_SETTINGS_JSON}
            ${CMAKE_SOURCE_DIR}/package-lock.json
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    COMMENT "Building the page (${QVL_BUILD_PROFILE})"
    VERBATIM)
endif()

add_custom_command(
  OUTPUT ${QVL_PAGE_GEN}/generated_assets.cpp ${QVL_PAGE_GEN}/generated_assets.S
  COMMAND ${NODE} ${CMAKE_SOURCE_DIR}/tools/gen-asset-table.mjs
          --dist ${QVL_PAGE_OUT}/dist --out ${QVL_PAGE_GEN}
          --icon-rgba ${QVL_PAGE_OUT}/logo.rgba --icon-size 727x723
  DEPENDS ${QVL_PAGE_STAMP} ${CMAKE_SOURCE_DIR}/tools/gen-asset-table.mjs
  COMMENT "Embedding the page"
  VERBATIM)
# An object library: the table and the icon are linked whole, whichever
# library refers to them.
add_library(qvl_page_assets OBJECT ${QVL_PAGE_GEN}/generated_assets.cpp ${QVL_PAGE_GEN}/generated_assets.S)
target_link_libraries(qvl_page_assets PUBLIC qvl_core)

# The shell's page script, kept as a real .js file and compiled in as a string.
set(QVL_BRIDGE_SCRIPT_CPP ${QVL_GENERATED_DIR}/bridge_script.cpp)
add_custom_command(
  OUTPUT ${QVL_BRIDGE_SCRIPT_CPP}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_SOURCE_DIR}/src/shell/gtk/bridge_script.js
          -DOUTPUT=${QVL_BRIDGE_SCRIPT_CPP} -P ${CMAKE_SOURCE_DIR}/cmake/EmbedText.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/gtk/bridge_script.js ${CMAKE_SOURCE_DIR}/cmake/EmbedText.cmake
  VERBATIM)
