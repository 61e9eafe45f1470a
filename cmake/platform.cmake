# The layer in place of the platform, one static library a part, for the native and the browser
# build alike. A part sees its own headers and those of the parts it links, which lie below it:
#
#   d3dx -> d3d, gdi         soft -> d3d         d3d -> window -> base
#   image, video -> file -> base                 gdi, fmod -> base
#
# Each part's include folder is made in the build tree (include/<part>/platform/<part>, a link to
# the source folder), so its headers keep their "platform/<part>/..." names while the repository's
# root is on no part's include path: an include that runs back up does not compile.
# The only call up is the device's choice of back end: CreateSoftBackend (d3d/backend.h) is made
# in soft, which d3d therefore names at link time only.
#
# Before this file: EMSCRIPTEN, and natively the PkgConfig:: targets and Threads::Threads.

# tundra_platform_part(NAME SOURCES file... [PARTS part...] [LIBRARIES library...])
function(tundra_platform_part name)
  cmake_parse_arguments(PART "" "" "SOURCES;PARTS;LIBRARIES" ${ARGN})
  set(include_dir ${CMAKE_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${include_dir}/platform)
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/platform/${name} ${include_dir}/platform/${name} SYMBOLIC)
  add_library(tundra_${name} STATIC ${PART_SOURCES})
  target_include_directories(tundra_${name} PUBLIC ${include_dir})
  list(TRANSFORM PART_PARTS PREPEND tundra_)
  target_link_libraries(tundra_${name} PUBLIC ${PART_PARTS} PRIVATE ${PART_LIBRARIES})
endfunction()

# The sources every build has, then those of this build with the libraries they call. A file named
# *_web.cpp is the browser's stand-in for native ones beside it.
set(PLATFORM_D3D_SOURCES platform/d3d/device.cpp platform/d3d/null_device.cpp platform/d3d/shader_code.cpp
    platform/d3d/trace_line.cpp platform/d3d/gl_device.cpp platform/d3d/gl_shaders.cpp)
set(PLATFORM_D3DX_SOURCES platform/d3dx/d3dx_math.cpp platform/d3dx/d3dx_mesh.cpp platform/d3dx/glyph_asset.cpp)
set(PLATFORM_FMOD_SOURCES platform/fmod/music.cpp platform/fmod/song.cpp)
if(EMSCRIPTEN)
  list(APPEND PLATFORM_D3D_SOURCES platform/d3d/gl_context_web.cpp)
  list(APPEND PLATFORM_D3DX_SOURCES platform/d3dx/d3dx_text_web.cpp)
  list(APPEND PLATFORM_FMOD_SOURCES platform/fmod/fmod_web.cpp)
  set(PLATFORM_GDI_SOURCES platform/gdi/gdi_web.cpp)
  set(PLATFORM_WINDOW_SOURCES platform/window/window_web.cpp)
  set(PLATFORM_SOFT_SOURCES platform/d3d/soft_backend_absent.cpp)
  set(PLATFORM_FMOD_LIBRARIES ${TUNDRA_WEB_LIBOPENMPT}/lib/libopenmpt.a)
else()
  list(APPEND PLATFORM_D3D_SOURCES platform/d3d/gl_context.cpp platform/d3d/auto_backend.cpp)
  list(APPEND PLATFORM_D3DX_SOURCES platform/d3dx/d3dx_text.cpp)
  list(APPEND PLATFORM_FMOD_SOURCES platform/fmod/fmod.cpp)
  set(PLATFORM_GDI_SOURCES platform/gdi/gdi.cpp platform/gdi/builtin_faces.cpp ${FONT_HEADER})
  set(PLATFORM_WINDOW_SOURCES platform/window/sdl_window.cpp platform/window/sdl_present.cpp)
  if(TUNDRA_SOFT)
    file(GLOB PLATFORM_SOFT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/soft/*.cpp)
  else()
    set(PLATFORM_SOFT_SOURCES platform/d3d/soft_backend_absent.cpp)
  endif()
  set(PLATFORM_D3D_LIBRARIES PkgConfig::EGL PkgConfig::GL)
  set(PLATFORM_D3DX_LIBRARIES PkgConfig::GLU PkgConfig::FREETYPE)  # the letters' outlines
  set(PLATFORM_GDI_LIBRARIES PkgConfig::FONTCONFIG PkgConfig::FREETYPE)
  set(PLATFORM_WINDOW_LIBRARIES PkgConfig::SDL2)
  set(PLATFORM_FMOD_LIBRARIES PkgConfig::SDL2 PkgConfig::OPENMPT)  # audio output, the module player
  set(PLATFORM_SOFT_LIBRARIES Threads::Threads)
endif()

tundra_platform_part(base SOURCES platform/base/error_text.cpp platform/base/report.cpp)
tundra_platform_part(file SOURCES platform/file/output_file.cpp PARTS base)
tundra_platform_part(window SOURCES ${PLATFORM_WINDOW_SOURCES} PARTS base LIBRARIES ${PLATFORM_WINDOW_LIBRARIES})
tundra_platform_part(gdi SOURCES ${PLATFORM_GDI_SOURCES} PARTS base LIBRARIES ${PLATFORM_GDI_LIBRARIES})
tundra_platform_part(fmod SOURCES ${PLATFORM_FMOD_SOURCES} PARTS base LIBRARIES ${PLATFORM_FMOD_LIBRARIES})
tundra_platform_part(d3d SOURCES ${PLATFORM_D3D_SOURCES} PARTS window base LIBRARIES ${PLATFORM_D3D_LIBRARIES})
tundra_platform_part(soft SOURCES ${PLATFORM_SOFT_SOURCES} PARTS d3d window base LIBRARIES ${PLATFORM_SOFT_LIBRARIES})
tundra_platform_part(d3dx SOURCES ${PLATFORM_D3DX_SOURCES} PARTS d3d gdi base LIBRARIES ${PLATFORM_D3DX_LIBRARIES})
target_link_libraries(tundra_d3d INTERFACE $<LINK_ONLY:tundra_soft>)  # CreateSoftBackend
add_dependencies(tundra_d3d shader_sources)
target_include_directories(tundra_d3d PRIVATE ${CMAKE_BINARY_DIR}/generated)  # glsl_programs.h
target_include_directories(tundra_gdi PRIVATE ${CMAKE_BINARY_DIR}/generated)  # gelasio_regular.h
set(PLATFORM_PARTS d3dx soft d3d gdi fmod window file base)
if(EMSCRIPTEN)
  target_include_directories(tundra_fmod PUBLIC ${TUNDRA_WEB_LIBOPENMPT}/include)
else()
  tundra_platform_part(image SOURCES platform/image/png.cpp PARTS file base LIBRARIES PkgConfig::PNG)
  tundra_platform_part(video SOURCES platform/video/video_writer.cpp PARTS file base LIBRARIES PkgConfig::AV)
  list(PREPEND PLATFORM_PARTS image video)
endif()

# Every part of this build, for the show above the platform.
list(TRANSFORM PLATFORM_PARTS PREPEND tundra_)
add_library(tundra_platform INTERFACE)
target_link_libraries(tundra_platform INTERFACE ${PLATFORM_PARTS})
