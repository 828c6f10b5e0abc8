# Installing and packaging. Three Debian packages, one per component:
#   tramolundevisca  the demo, with its desktop entry, icon and man page
#   tramotool        the command-line tool and its man page
#   tramotool-video  the video encoder module, the only part linked with
#                    FFmpeg's libraries (whose package names change with each
#                    release), in the library folder tramotool also searches
# Their dependencies are computed by dpkg-shlibdeps from what each links.
# make dist (packaging/dist.sh) configures with CMAKE_INSTALL_PREFIX=/usr and
# runs cpack; the version everywhere is project(VERSION).
include(GNUInstallDirs)

# Where the installed tramotool finds its encoder (after its own folder).
set(DEMO_VIDEO_MODULE_DIR ${CMAKE_INSTALL_FULL_LIBDIR}/tramotool)
target_compile_definitions(tramotool PRIVATE DEMO_VIDEO_MODULE_DIR="${DEMO_VIDEO_MODULE_DIR}")

install(TARGETS tramolundevisca RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT demo)
install(TARGETS tramotool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
install(TARGETS tramotool_video LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/tramotool COMPONENT video
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES packaging/tramolundevisca.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT demo)
# The icon is frame 4900 of the demo (tramotool render --png), its middle
# 200x200 pixels scaled to 128x128.
install(FILES packaging/tramolundevisca.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps
        COMPONENT demo)

# Each package's copyright and changelog, as Debian keeps them; the changelog
# names this version and the build's date (SOURCE_DATE_EPOCH where set).
string(TIMESTAMP DEMO_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(DEMO_PACKAGE_MAINTAINER "The Tramolundevisca developers <tramolundevisca@example.org>"
    CACHE STRING "The packages' Maintainer field")
set(DEMO_PACKAGING_DIR ${CMAKE_BINARY_DIR}/packaging)

# demo_package_docs(COMPONENT PACKAGE)
function(demo_package_docs component package)
  set(dir ${DEMO_PACKAGING_DIR}/${package})
  configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${dir}/changelog @ONLY)
  add_custom_command(OUTPUT ${dir}/changelog.gz COMMAND gzip -9nf -k ${dir}/changelog
                     DEPENDS ${dir}/changelog VERBATIM)
  set(DEMO_PACKAGE_DOCS ${DEMO_PACKAGE_DOCS} ${dir}/changelog.gz PARENT_SCOPE)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${dir}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endfunction()
set(DEMO_PACKAGE_DOCS "")
demo_package_docs(demo tramolundevisca)
demo_package_docs(tool tramotool)
demo_package_docs(video tramotool-video)

# Man pages from each program's --help and --version (help2man), made when
# help2man is installed and the programs run here (not in a cross build).
find_program(HELP2MAN help2man)
if(HELP2MAN AND NOT CMAKE_CROSSCOMPILING)
  # demo_man_page(TARGET SECTION COMPONENT SUMMARY)
  function(demo_man_page target section component summary)
    set(page ${DEMO_PACKAGING_DIR}/man/${target}.${section})
    add_custom_command(OUTPUT ${page}.gz
                       COMMAND ${HELP2MAN} --no-info --section=${section} --name=${summary}
                               --output=${page} $<TARGET_FILE:${target}>
                       COMMAND gzip -9nf ${page}
                       DEPENDS ${target} VERBATIM)
    set(DEMO_PACKAGE_DOCS ${DEMO_PACKAGE_DOCS} ${page}.gz PARENT_SCOPE)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
  endfunction()
  file(MAKE_DIRECTORY ${DEMO_PACKAGING_DIR}/man)
  demo_man_page(tramolundevisca 6 demo "a real-time audio-visual demo")
  demo_man_page(tramotool 1 tool "render, capture and inspect the Tramolundevisca demo without a window")
endif()
add_custom_target(package_docs ALL DEPENDS ${DEMO_PACKAGE_DOCS})

set(CPACK_PACKAGE_NAME tramolundevisca)
set(CPACK_PACKAGE_VENDOR "The Tramolundevisca developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${DEMO_PACKAGE_MAINTAINER})
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL demo tool video)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()

set(CPACK_DEBIAN_DEMO_PACKAGE_NAME tramolundevisca)
set(CPACK_DEBIAN_DEMO_PACKAGE_SECTION x11)
set(CPACK_COMPONENT_DEMO_DESCRIPTION
    "real-time audio-visual demo\nA tracker soundtrack plays and, in step with its order and row, a fixed\nsequence of software-rendered 320x200 256-colour scenes is shown: an\nimage-space warp engine, a light-mapped 3D polygon engine with morphing,\nparticles with a glow filter, palette fades and strobes, a decoded picture\nand bitmap text.")
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME tramotool)
set(CPACK_COMPONENT_TOOL_DESCRIPTION
    "command-line tool for the Tramolundevisca demo\nRuns the demo and its engines without a window, deterministically:\nrenders its frames as PNG files, its sound as WAV, frame hashes and logs;\nplays and converts modules; encodes pictures for the demo. Video capture\nneeds the tramotool-video package.")
set(CPACK_DEBIAN_VIDEO_PACKAGE_NAME tramotool-video)
set(CPACK_DEBIAN_VIDEO_PACKAGE_SECTION video)
set(CPACK_DEBIAN_VIDEO_PACKAGE_DEPENDS "tramotool (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_VIDEO_DESCRIPTION
    "video capture for tramotool\nThe encoder module tramotool loads for render --video: the whole demo\nwith its sound as MP4 (H.264 and AAC), Matroska (lossless FFV1 and FLAC)\nor WebM (VP9 and Opus) files, through FFmpeg's libraries.")
include(CPack)
