# The music player of the browser build, for an emscripten build to include: the player's shared
# part and the browser's device (platform/fmod: music.cpp, song.cpp, fmod_web.cpp), its audio output
# (web/music_library.js, linked with --js-library) and libopenmpt as scripts/build-web-libopenmpt
# builds it. Link the target tundra_web_music into the program. libopenmpt reports a module it
# cannot read by throwing, so the player is compiled, and the program linked, to catch
# (-fexceptions); the rest of the program need not be.
set(TUNDRA_WEB_LIBOPENMPT "${CMAKE_SOURCE_DIR}/build-web/libopenmpt" CACHE PATH
    "libopenmpt built for the browser (scripts/build-web-libopenmpt)")
if(NOT EXISTS "${TUNDRA_WEB_LIBOPENMPT}/lib/libopenmpt.a")
  message(FATAL_ERROR "no ${TUNDRA_WEB_LIBOPENMPT}/lib/libopenmpt.a: run scripts/build-web-libopenmpt first")
endif()

add_library(tundra_web_music STATIC
  ${CMAKE_SOURCE_DIR}/platform/fmod/music.cpp
  ${CMAKE_SOURCE_DIR}/platform/fmod/song.cpp
  ${CMAKE_SOURCE_DIR}/platform/fmod/fmod_web.cpp)
target_compile_options(tundra_web_music PRIVATE -fexceptions)
target_include_directories(tundra_web_music PUBLIC ${CMAKE_SOURCE_DIR} PRIVATE ${TUNDRA_WEB_LIBOPENMPT}/include)
target_link_libraries(tundra_web_music PUBLIC ${TUNDRA_WEB_LIBOPENMPT}/lib/libopenmpt.a)
target_link_options(tundra_web_music INTERFACE -fexceptions
  "SHELL:--js-library ${CMAKE_SOURCE_DIR}/web/music_library.js")
set_property(TARGET tundra_web_music APPEND PROPERTY INTERFACE_LINK_DEPENDS ${CMAKE_SOURCE_DIR}/web/music_library.js)
