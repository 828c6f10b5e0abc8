# Video capture through FFmpeg's libraries: tramotool's encoder, and the test
# that decodes its files back. Included after the programs and tests exist.
pkg_check_modules(LIBAV REQUIRED IMPORTED_TARGET libavcodec libavformat libavutil)
# The encoder as a library, for the tests and benches that call it directly.
add_library(tool_video STATIC programs/video/video.cpp)
target_include_directories(tool_video PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(tool_video PUBLIC demo_media PkgConfig::LIBAV)
# The encoder as tramotool-video.so beside tramotool, which loads it only for
# a capture: FFmpeg's libraries would otherwise add some 30 ms to the start of
# every command. It carries its own copy of the scaler and the image helpers
# it draws with, built position-independent; only its entry point is exported.
# It reads no picture, so the JPEG reader's stand-in keeps libjpeg out.
add_library(tramotool_video MODULE programs/video/module.cpp programs/video/video.cpp media/scale.cpp
            media/image.cpp media/jpeg_absent.cpp platform/os.cpp)
target_include_directories(tramotool_video PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(tramotool_video PRIVATE PkgConfig::LIBAV PkgConfig::PNG)
set_target_properties(tramotool_video PROPERTIES PREFIX "" OUTPUT_NAME tramotool-video
                      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_sources(tramotool PRIVATE programs/video/loader.cpp)
target_link_libraries(tramotool PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(tramotool tramotool_video)
if(TARGET video_test)
  target_link_libraries(video_test PRIVATE tool_video)
  add_dependencies(video_test tramotool)
endif()
add_test(NAME capture_command_lines COMMAND bash ${CMAKE_SOURCE_DIR}/tests/capture_test.sh $<TARGET_FILE:tramotool>)
set_tests_properties(capture_command_lines PROPERTIES TIMEOUT 300)
# The capture bench is made after this file is read: link it at the end.
function(demo_link_capture_bench)
  if(TARGET bench_capture_bench)
    target_link_libraries(bench_capture_bench PRIVATE tool_video)
    target_compile_definitions(bench_capture_bench PRIVATE DEMO_BINARY_DIR="${CMAKE_BINARY_DIR}")
    add_dependencies(bench_capture_bench tramotool)
  endif()
endfunction()
cmake_language(DEFER CALL demo_link_capture_bench)
