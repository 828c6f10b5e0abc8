# The Windows build's libraries and programs. DEMO_WINDOWS_LIBS is the
# folder cmake/windows/build-libs.sh printed: static SDL2, libpng and zlib.
set(DEMO_WINDOWS_LIBS "" CACHE PATH "static SDL2, libpng and zlib for mingw-w64 (cmake/windows/build-libs.sh)")
if(NOT EXISTS ${DEMO_WINDOWS_LIBS}/lib/libSDL2.a)
  message(FATAL_ERROR "DEMO_WINDOWS_LIBS must name the folder cmake/windows/build-libs.sh printed")
endif()
enable_language(RC)
# Only our libraries' pkg-config files are read, and their libraries found.
list(APPEND CMAKE_FIND_ROOT_PATH ${DEMO_WINDOWS_LIBS})
set(ENV{PKG_CONFIG_LIBDIR} ${DEMO_WINDOWS_LIBS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# One self-contained .exe each: the compiler's runtime (libgcc, libstdc++,
# winpthreads) linked in, so the user needs no MinGW DLL.
add_link_options(-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp)
# The demo's main is an ordinary main (SDL's main wrapper is not used).
add_compile_definitions(SDL_MAIN_HANDLED)

# SDL2 as a static library with the system DLLs it calls.
add_library(PkgConfig::SDL2 INTERFACE IMPORTED)
set_target_properties(PkgConfig::SDL2 PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${DEMO_WINDOWS_LIBS}/include/SDL2
  INTERFACE_LINK_LIBRARIES "${DEMO_WINDOWS_LIBS}/lib/libSDL2.a;m;kernel32;user32;gdi32;winmm;imm32;ole32;oleaut32;version;uuid;advapi32;setupapi;shell32;dinput8")

# Called after the programs exist: what Windows adds to them.
function(demo_windows_programs)
  # libpng's own pkg-config file leaves zlib to a static link's private list.
  target_link_libraries(demo_media PUBLIC ${DEMO_WINDOWS_LIBS}/lib/libz.a)
  # The demo is a window program (no console of its own); tramotool a console one.
  set_target_properties(tramolundevisca PROPERTIES WIN32_EXECUTABLE ON)
  set(ICON ${CMAKE_SOURCE_DIR}/cmake/windows/tramolundevisca.ico)
  set(MANIFEST ${CMAKE_SOURCE_DIR}/cmake/windows/program.manifest)
  foreach(program tramolundevisca tramotool)
    set(PROGRAM ${program})
    if(program STREQUAL "tramolundevisca")
      set(DESCRIPTION "Tramolundevisca, a real-time audio-visual demo")
    else()
      set(DESCRIPTION "tramotool, the demo and its engines without a window")
    endif()
    configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/program.rc.in ${CMAKE_BINARY_DIR}/${program}.rc @ONLY)
    target_sources(${program} PRIVATE ${CMAKE_BINARY_DIR}/${program}.rc)
    set_source_files_properties(${CMAKE_BINARY_DIR}/${program}.rc PROPERTIES OBJECT_DEPENDS "${ICON};${MANIFEST}")
    target_link_libraries(${program} PRIVATE shell32 ole32 user32)
  endforeach()
  # No FFmpeg here: tramotool's video capture says it is not available.
  target_sources(tramotool PRIVATE ${CMAKE_SOURCE_DIR}/programs/video/loader.cpp)
endfunction()
