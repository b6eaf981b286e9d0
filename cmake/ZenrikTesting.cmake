# zenrik_add_test(NAME SOURCES ... LIBS ... [WINDOW] [REALTIME] [XSERVER] [SOUNDSERVER])
# One GoogleTest program; each of its cases becomes a CTest test. Every case runs headless:
# offscreen Qt, the dummy audio driver (a case that listens sets SDL_AUDIODRIVER=disk and its own
# SDL_DISKAUDIOFILE itself) and a private runtime folder. WINDOW marks a test that needs the
# widget stack, so the sanitizer build, which has no windows, leaves it out. REALTIME marks a
# test that listens to real time (audio recorded at the driver's pace): it runs alone, so a
# loaded machine does not stretch its timing. XSERVER and SOUNDSERVER mark a test that starts a
# real X server or sound server of its own. Each mark is also a label (realtime, xserver,
# soundserver), so scripts/test --repeat finds the tests that judge time and servers.
function(zenrik_add_test name)
  cmake_parse_arguments(ZT "WINDOW;REALTIME;XSERVER;SOUNDSERVER" "" "SOURCES;LIBS" ${ARGN})
  if(ZT_WINDOW AND NOT ZENRIK_BUILD_UI)
    return()
  endif()
  add_executable(${name} ${ZT_SOURCES})
  target_link_libraries(${name} PRIVATE ${ZT_LIBS} GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE ZENRIK_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
  set(labels unit)
  if(ZT_WINDOW)
    set(labels window)
  endif()
  if(ZT_REALTIME)
    list(APPEND labels realtime)
  endif()
  if(ZT_XSERVER)
    list(APPEND labels xserver)
  endif()
  if(ZT_SOUNDSERVER)
    list(APPEND labels soundserver)
  endif()
  set(serial FALSE)
  if(ZT_REALTIME)
    set(serial TRUE)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      TIMEOUT 120
      RUN_SERIAL ${serial}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;SDL_AUDIODRIVER=dummy;XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/runtime;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  # The discovery hands its PROPERTIES on as one flat list, which would split a list of labels
  # into names and values; the labels are set on the discovered tests by a file read after it.
  set(label_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(CONFIGURE OUTPUT ${label_file} @ONLY CONTENT
    "if(DEFINED ${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_file})
endfunction()
