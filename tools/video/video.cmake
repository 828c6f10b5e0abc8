# Video capture through FFmpeg's libraries: tramotool's encoder, and the test
# that decodes its files back. Included after the programs and tests exist.
pkg_check_modules(LIBAV REQUIRED IMPORTED_TARGET libavcodec libavformat libavutil)
add_library(tool_video STATIC tools/video/video.cpp)
target_include_directories(tool_video PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(tool_video PUBLIC tool_common PkgConfig::LIBAV)
target_link_libraries(tramotool PRIVATE tool_video)
if(TARGET video_test)
  target_link_libraries(video_test PRIVATE tool_video)
  add_dependencies(video_test tramotool)
endif()
add_test(NAME capture_command_lines COMMAND bash ${CMAKE_SOURCE_DIR}/tests/capture_test.sh $<TARGET_FILE:tramotool>)
set_tests_properties(capture_command_lines PROPERTIES TIMEOUT 300)
