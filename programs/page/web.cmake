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
foreach(target ${DEMO_WEB_TARGETS})
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    target_compile_options(${target} PRIVATE ${DEMO_WEB_FLAGS})
  endif()
endforeach()
set_target_properties(tramolundevisca PROPERTIES SUFFIX .js)
target_link_options(tramolundevisca PRIVATE ${DEMO_WEB_FLAGS}
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536
  -sINVOKE_RUN=0 -sEXPORTED_RUNTIME_METHODS=callMain
  -sENVIRONMENT=web -sINITIAL_MEMORY=33554432
  -sEXIT_RUNTIME=0 -sTEXTDECODER=2)

# The page and its scripts, copied beside the program whenever they change.
# The page's own files come from programs/page/, the sound processor from the
# web back-end.
set(DEMO_WEB_SOURCE_index.html ${CMAKE_SOURCE_DIR}/programs/page/index.html)
set(DEMO_WEB_SOURCE_page.js ${CMAKE_SOURCE_DIR}/programs/page/page.js)
set(DEMO_WEB_SOURCE_audio_worklet.js ${CMAKE_SOURCE_DIR}/hosts/web/audio_worklet.js)
set(DEMO_WEB_PAGE index.html page.js audio_worklet.js)
set(DEMO_WEB_COPIES "")
foreach(file ${DEMO_WEB_PAGE})
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${file}
    COMMAND ${CMAKE_COMMAND} -E copy ${DEMO_WEB_SOURCE_${file}} ${CMAKE_BINARY_DIR}/${file}
    DEPENDS ${DEMO_WEB_SOURCE_${file}} VERBATIM)
  list(APPEND DEMO_WEB_COPIES ${CMAKE_BINARY_DIR}/${file})
endforeach()
add_custom_target(web_page ALL DEPENDS ${DEMO_WEB_COPIES})
