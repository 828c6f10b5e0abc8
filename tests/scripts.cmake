# Test helpers beyond the one-file GoogleTest programs: the test-module
# generator, and libopenmpt (test-only) for the player comparison.
add_executable(xmgen tests/xmgen/main.cpp)
target_link_libraries(xmgen PRIVATE host_headless demo_runtime demo_media)

pkg_check_modules(OPENMPT IMPORTED_TARGET libopenmpt)
pkg_check_modules(XMP IMPORTED_TARGET libxmp)
if(TARGET player_compare_test)
  if(OPENMPT_FOUND)
    target_link_libraries(player_compare_test PRIVATE PkgConfig::OPENMPT)
    target_compile_definitions(player_compare_test PRIVATE DEMO_HAVE_OPENMPT=1)
  endif()
endif()

# The bench programs are made after this file is read: link them at the end.
function(demo_link_compare_bench)
  if(TARGET bench_player_compare_bench AND OPENMPT_FOUND AND XMP_FOUND)
    target_link_libraries(bench_player_compare_bench PRIVATE PkgConfig::OPENMPT PkgConfig::XMP)
    target_compile_definitions(bench_player_compare_bench PRIVATE DEMO_HAVE_REFERENCE_PLAYERS=1
                               DEMO_TRAMOTOOL="$<TARGET_FILE:tramotool>" DEMO_BINARY_DIR="${CMAKE_BINARY_DIR}")
    add_dependencies(bench_player_compare_bench tramotool)
  endif()
endfunction()
cmake_language(DEFER CALL demo_link_compare_bench)

# tramotool pack / unpack / wav from the command line.
add_test(NAME module_commands
         COMMAND sh ${CMAKE_SOURCE_DIR}/tests/xmgen/module_commands_test.sh $<TARGET_FILE:tramotool>
                 $<TARGET_FILE:xmgen> ${CMAKE_BINARY_DIR}/module-commands)

# The whole demo against its stored frame hashes and WAV hash; the last run
# that matched them is kept, to find a differing sample against.
add_test(NAME whole_run_hashes
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/whole_run_test.sh $<TARGET_FILE:tramotool> ${CMAKE_SOURCE_DIR}
                 ${CMAKE_BINARY_DIR}/whole-run-matched)
set_tests_properties(whole_run_hashes PROPERTIES TIMEOUT 300)

# Every C++ file formatted as .clang-format says (by clang-format 14; skipped
# where that version is missing).
add_test(NAME source_format COMMAND bash ${CMAKE_SOURCE_DIR}/tests/format_test.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(source_format PROPERTIES SKIP_RETURN_CODE 77)

# The tests below judge the real window or sound device against the wall
# clock: each runs alone (RUN_SERIAL), so the suite's other tests on every
# core do not slow the program they time.

# A full disk for every output and for F12 (a small tmpfs: root only, else
# skipped).
add_test(NAME full_disk
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/full_disk_test.sh $<TARGET_FILE:tramotool> $<TARGET_FILE:tramolundevisca>)
set_tests_properties(full_disk PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)

# The sound device going away mid-run (a sound server of the test's own,
# killed).
add_test(NAME device_loss
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/device_loss_test.sh $<TARGET_FILE:tramolundevisca> $<TARGET_FILE:tramotool>)
set_tests_properties(device_loss PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE)

# Seeking in the real window: the keys, the frame log, F12, the display and the sound after a jump.
add_test(NAME seek_window_under_xvfb COMMAND bash ${CMAKE_SOURCE_DIR}/tests/seek_window_test.sh
         $<TARGET_FILE:tramolundevisca> $<TARGET_FILE:tramotool>)
set_tests_properties(seek_window_under_xvfb PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)
