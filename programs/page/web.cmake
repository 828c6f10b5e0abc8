# The web page (emcmake cmake -DDEMO_NATIVE_BUILD=DIR, as `make web` runs it):
# the engines and the web back-end, with the headless back-end for the test
# mode, built into tramolundevisca.js and .wasm beside index.html and its
# scripts. The embedded data's sources come from the native build DIR.
if(NOT DEMO_ASSET_SOURCES)
  message(FATAL_ERROR "no generated asset sources in ${DEMO_NATIVE_BUILD}/generated: build the native tree first")
endif()

# The engines' loops vectorise to WebAssembly SIMD (the x86 paths compile out);
# exceptions carry the shut-down back to the entry as natively.
set(DEMO_WEB_FLAGS -msimd128 -fexceptions)
add_executable(tramolundevisca programs/page/main.cpp hosts/web/web_host.cpp)
target_link_libraries(tramolundevisca PRIVATE host_headless demo_runtime)
get_property(DEMO_WEB_TARGETS DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
# Code that runs once at start-up or a few times a frame (the builders, the
# palettes, the Timeline and seeking, the entry and its back-end) is compiled
# for size; the engines' inner loops (warp, render3d, fx, scenes, the
# player's mixer) for speed. Measured on the virtual clock in the page, the
# whole demo takes as long either way; all of it at -Oz would be about 20 %
# slower.
set(DEMO_WEB_SMALL demo_runtime demo_content demo_palette demo_base demo_assets host_headless tramolundevisca)
foreach(target ${DEMO_WEB_TARGETS})
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    target_compile_options(${target} PRIVATE ${DEMO_WEB_FLAGS})
    if(target IN_LIST DEMO_WEB_SMALL)
      target_compile_options(${target} PRIVATE -Oz)
    endif()
  endif()
endforeach()
set_target_properties(tramolundevisca PROPERTIES SUFFIX .js)
target_link_options(tramolundevisca PRIVATE ${DEMO_WEB_FLAGS}
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536
  -sINVOKE_RUN=0 -sEXPORTED_RUNTIME_METHODS=callMain
  -sENVIRONMENT=web -sINITIAL_MEMORY=33554432 -sALLOW_MEMORY_GROWTH=1 -sFILESYSTEM=0
  -sEXIT_RUNTIME=0 -sTEXTDECODER=2)

# The page's own files, alone in page/ (the rest of this folder is the build
# tree): the program, index.html and its scripts, the icon, the 1200x630 link
# preview (a frame of the demo rendered by the native tramotool) and the seek
# bar's timeline.json (from the native tramotool's log of the whole run).
set(DEMO_WEB_DIR ${CMAKE_BINARY_DIR}/page)
set_target_properties(tramolundevisca PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${DEMO_WEB_DIR})
set(DEMO_WEB_SOURCE_index.html ${CMAKE_SOURCE_DIR}/programs/page/index.html)
set(DEMO_WEB_SOURCE_page.js ${CMAKE_SOURCE_DIR}/programs/page/page.js)
set(DEMO_WEB_SOURCE_icon.svg ${CMAKE_SOURCE_DIR}/programs/page/icon.svg)
set(DEMO_WEB_SOURCE_audio_worklet.js ${CMAKE_SOURCE_DIR}/hosts/web/audio_worklet.js)
set(DEMO_WEB_PAGE index.html page.js audio_worklet.js icon.svg)
# The scripts go out minified where terser is installed (make web installs
# it): names shortened and whitespace dropped, the code as written otherwise.
find_program(DEMO_TERSER terser)
if(NOT DEMO_TERSER)
  message(STATUS "terser not found: the page's scripts are copied unminified")
endif()
set(DEMO_WEB_COPIES "")
foreach(file ${DEMO_WEB_PAGE})
  if(DEMO_TERSER AND file MATCHES "[.]js$")
    add_custom_command(OUTPUT ${DEMO_WEB_DIR}/${file}
      COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs ${DEMO_TERSER} ${DEMO_WEB_SOURCE_${file}}
              --compress --mangle --output ${DEMO_WEB_DIR}/${file}
      DEPENDS ${DEMO_WEB_SOURCE_${file}} VERBATIM)
  else()
    add_custom_command(OUTPUT ${DEMO_WEB_DIR}/${file}
      COMMAND ${CMAKE_COMMAND} -E copy ${DEMO_WEB_SOURCE_${file}} ${DEMO_WEB_DIR}/${file}
      DEPENDS ${DEMO_WEB_SOURCE_${file}} VERBATIM)
  endif()
  list(APPEND DEMO_WEB_COPIES ${DEMO_WEB_DIR}/${file})
endforeach()
set(DEMO_PREVIEW_FRAME 700)  # the first lit 3D mesh
math(EXPR DEMO_PREVIEW_FRAMES "${DEMO_PREVIEW_FRAME} + 1")
set(DEMO_PREVIEW_DIR ${CMAKE_BINARY_DIR}/preview)
add_custom_command(OUTPUT ${DEMO_WEB_DIR}/preview.png
  COMMAND ${DEMO_NATIVE_BUILD}/tramotool render --frames ${DEMO_PREVIEW_FRAMES} --every ${DEMO_PREVIEW_FRAME} --png ${DEMO_PREVIEW_DIR}
          --scale 1200x630
  COMMAND ${CMAKE_COMMAND} -E copy ${DEMO_PREVIEW_DIR}/frame-000${DEMO_PREVIEW_FRAME}.png ${DEMO_WEB_DIR}/preview.png
  DEPENDS ${DEMO_NATIVE_BUILD}/tramotool VERBATIM)
# The seek bar's map: where each Timeline step starts, and the demo's length.
add_custom_command(OUTPUT ${DEMO_WEB_DIR}/timeline.json
  COMMAND ${DEMO_NATIVE_BUILD}/tramotool render --log ${CMAKE_BINARY_DIR}/whole_run.log
  COMMAND node ${CMAKE_SOURCE_DIR}/programs/page/timeline.mjs ${CMAKE_BINARY_DIR}/whole_run.log
          ${DEMO_WEB_DIR}/timeline.json
  DEPENDS ${DEMO_NATIVE_BUILD}/tramotool ${CMAKE_SOURCE_DIR}/programs/page/timeline.mjs VERBATIM)
add_custom_target(web_page ALL DEPENDS ${DEMO_WEB_COPIES} ${DEMO_WEB_DIR}/preview.png ${DEMO_WEB_DIR}/timeline.json)

# make web-single: the whole page in one file that runs from disk, the
# program, its module and the scripts inlined.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/tramolundevisca.html
  COMMAND node ${CMAKE_SOURCE_DIR}/programs/page/inline.mjs ${DEMO_WEB_DIR} ${CMAKE_BINARY_DIR}/tramolundevisca.html
  DEPENDS ${CMAKE_SOURCE_DIR}/programs/page/inline.mjs tramolundevisca web_page
          ${DEMO_WEB_COPIES} VERBATIM)
add_custom_target(web_single DEPENDS ${CMAKE_BINARY_DIR}/tramolundevisca.html)
