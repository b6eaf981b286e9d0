# zenrik_add_test(NAME SOURCES ... LIBS ... [WINDOW] [REALTIME] [XSERVER] [SOUNDSERVER] [BUSSERVER])
# One GoogleTest program; each of its cases becomes a CTest test. Every case runs headless:
# offscreen Qt, the dummy audio driver (a case that listens sets SDL_AUDIODRIVER=disk and its own
# SDL_DISKAUDIOFILE itself), a private runtime folder and a private config folder, so that no
# test writes the user's ~/.config (Qt's file dialog keeps its history in QtProject.conf there).
# WINDOW marks a test that needs the widget stack, so the sanitizer build, which has no windows,
# leaves it out. REALTIME marks a test that listens to real time (audio recorded at the driver's
# pace): it runs alone, so a loaded machine does not stretch its timing. XSERVER, SOUNDSERVER
# and BUSSERVER mark a test that starts a real X server, sound server or D-Bus daemon of its own.
# Each mark is also a label (realtime, xserver, soundserver, busserver), so scripts/test --repeat
# finds the tests that judge time and servers.

file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/config)
file(CHMOD ${CMAKE_BINARY_DIR}/config DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# The environment of every test, one variable an item. The sanitizers' options only count in
# the sanitizer builds; the leaks they suppress are listed, each with its reason, in lsan.supp,
# the reports of ThreadSanitizer on the libraries it cannot see into in sound/tsan.supp.
set(ZENRIK_TEST_ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen"
  "SDL_AUDIODRIVER=dummy"
  "XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/runtime"
  "XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/config"
  # No test reaches the desktop's own buses (the program holds an inhibitor of suspend while a
  # run is on); the tests that need a bus start one of their own.
  "DBUS_SESSION_BUS_ADDRESS=unix:path=${CMAKE_BINARY_DIR}/runtime/no-session-bus"
  "DBUS_SYSTEM_BUS_ADDRESS=unix:path=${CMAKE_BINARY_DIR}/runtime/no-system-bus"
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
  "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/sound/tsan.supp:halt_on_error=1:second_deadlock_stack=1")

function(zenrik_add_test name)
  cmake_parse_arguments(ZT "WINDOW;REALTIME;XSERVER;SOUNDSERVER;BUSSERVER" "" "SOURCES;LIBS" ${ARGN})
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
  if(ZT_BUSSERVER)
    list(APPEND labels busserver)
  endif()
  set(serial FALSE)
  if(ZT_REALTIME)
    set(serial TRUE)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${name}_TESTS
    PROPERTIES
      TIMEOUT 120
      RUN_SERIAL ${serial})
  # gtest_discover_tests hands its properties on as a list, which splits an ENVIRONMENT of
  # several variables, or LABELS of several labels, at their semicolons. The cases are known only
  # when CTest has listed them, so a file that CTest reads after the list sets both.
  set(environment_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake)
  set(environment "${ZENRIK_TEST_ENVIRONMENT}")
  file(CONFIGURE OUTPUT ${environment_file} CONTENT [==[
if(DEFINED @name@_TESTS)
  set_tests_properties(${@name@_TESTS} PROPERTIES ENVIRONMENT "@environment@" LABELS "@labels@")
endif()
]==] @ONLY)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${environment_file})
endfunction()
