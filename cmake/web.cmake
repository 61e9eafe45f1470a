# The browser build: the show's own code, the platform layer's device front end, D3DX, the WebGL 2
# back end, the page's window and the music player (libopenmpt built for the browser), linked to tundra.js + tundra.wasm with the
# page's files beside them in TUNDRA_WEB_OUT. Left out: the CPU rasterizer, the OpenGL 4.5 back
# end, SDL, FreeType and fontconfig (the glyph meshes come from TUNDRA_GLYPH_ASSET, written by the
# native build's tundra-glyph-asset), PNG and video output, and the headless jobs.
set(TUNDRA_GLYPH_ASSET "" CACHE FILEPATH "The glyph-mesh asset written by tundra-glyph-asset")
set(TUNDRA_WEB_OUT "${CMAKE_SOURCE_DIR}/build-web" CACHE PATH "Where the page is built")
set(TUNDRA_WEB_LIBOPENMPT "${CMAKE_SOURCE_DIR}/build/web-libopenmpt" CACHE PATH
    "libopenmpt built for the browser (scripts/build-web-libopenmpt FOLDER)")
if(NOT EXISTS "${TUNDRA_GLYPH_ASSET}")
  message(FATAL_ERROR "TUNDRA_GLYPH_ASSET must name the file that the native tundra-glyph-asset writes")
endif()
if(NOT EXISTS "${TUNDRA_WEB_LIBOPENMPT}/lib/libopenmpt.a")
  message(FATAL_ERROR "TUNDRA_WEB_LIBOPENMPT must name a folder that scripts/build-web-libopenmpt built")
endif()

# The GLSL of the show's programs comes from the top CMakeLists.txt (target shader_sources).

# libopenmpt reports a module it cannot read by an exception, which the player catches.
add_compile_options(-fexceptions)
# The platform's parts, from the same lists as the native build's (the browser's own files there).
include(cmake/platform.cmake)

file(GLOB WEB_SHOW_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/gfx/*.cpp ${CMAKE_SOURCE_DIR}/scenes/*.cpp)
list(APPEND WEB_SHOW_SOURCES app/player.cpp app/live.cpp app/live_figures.cpp app/schedule.cpp app/run.cpp app/options.cpp
     app/soundtrack.cpp app/web_main.cpp)

add_executable(tundra ${WEB_SHOW_SOURCES} ${SOUNDTRACK_HEADER})
target_include_directories(tundra PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(tundra PRIVATE tundra_platform)
set_target_properties(tundra PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${TUNDRA_WEB_OUT})
target_link_options(tundra PRIVATE
  -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2 -sENVIRONMENT=web -sALLOW_MEMORY_GROWTH=1
  -sINITIAL_MEMORY=64MB -sEXIT_RUNTIME=0 -sEXPORTED_RUNTIME_METHODS=ccall -fexceptions
  "--js-library=${CMAKE_SOURCE_DIR}/web/music_library.js"
  "--preload-file=${TUNDRA_GLYPH_ASSET}@/glyphs.bin")
set_property(TARGET tundra APPEND PROPERTY LINK_DEPENDS ${TUNDRA_GLYPH_ASSET} ${CMAKE_SOURCE_DIR}/web/music_library.js)

# The page's own files, copied beside the program.
file(GLOB PAGE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/*.html ${CMAKE_SOURCE_DIR}/web/*.js
     ${CMAKE_SOURCE_DIR}/web/*.css)
list(REMOVE_ITEM PAGE_FILES ${CMAKE_SOURCE_DIR}/web/music_library.js)  # linked into tundra.js
set(PAGE_OUTPUTS "")
foreach(file IN LISTS PAGE_FILES)
  get_filename_component(name ${file} NAME)
  add_custom_command(OUTPUT ${TUNDRA_WEB_OUT}/${name} COMMAND ${CMAKE_COMMAND} -E copy ${file} ${TUNDRA_WEB_OUT}/${name}
                     DEPENDS ${file})
  list(APPEND PAGE_OUTPUTS ${TUNDRA_WEB_OUT}/${name})
endforeach()
add_custom_target(page ALL DEPENDS ${PAGE_OUTPUTS})

# The device's rules on WebGL 2 (tests/device_rules.h), a page of their own in rules/ that the
# browser test opens.
add_executable(device_rules tests/web/device_rules_page.cpp)
target_include_directories(device_rules PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(device_rules PRIVATE tundra_d3d)
set_target_properties(device_rules PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${TUNDRA_WEB_OUT}/rules)
target_link_options(device_rules PRIVATE -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2 -sENVIRONMENT=web
                    -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=0 -fexceptions)
add_custom_command(OUTPUT ${TUNDRA_WEB_OUT}/rules/index.html
                   COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/tests/web/device_rules.html
                           ${TUNDRA_WEB_OUT}/rules/index.html
                   DEPENDS ${CMAKE_SOURCE_DIR}/tests/web/device_rules.html)
add_custom_target(device_rules_page ALL DEPENDS ${TUNDRA_WEB_OUT}/rules/index.html)
