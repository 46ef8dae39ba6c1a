# Shared settings for the project's own targets.

# Warnings as errors in our own code only; third-party headers come in as SYSTEM.
option(NIVRA_WARNINGS_AS_ERRORS "Treat compiler warnings in our own code as errors" ON)
function(nivra_target_defaults target)
  target_compile_options(${target} PRIVATE
    $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual>
    # GCC 12 reports false -Wrestrict positives inside std::string at -O3, and false
    # -Wnull-dereference positives inside std::vector and Qt's inline functions; clang keeps
    # the null check.
    $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>
    $<$<CXX_COMPILER_ID:Clang>:-Wnull-dereference>)
  if(NIVRA_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU,Clang>:-Werror>)
  endif()
endfunction()

# nivra_library(<name> SOURCES ... [DEPS ...] [PUBLIC_DEPS ...])
# One static library per module, with src/ on the include path so headers are
# included as "text/conversions.h".
function(nivra_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_DEPS})
  nivra_target_defaults(${name})
endfunction()

# nivra_test(<name> SOURCES ... DEPS ... [LABELS ...] [ENVIRONMENT ...])
# A GoogleTest executable registered with ctest; LABELS select the runs of the test
# command ("core" runs under the sanitizers, "threads" under ThreadSanitizer, "gui" needs a display).
function(nivra_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests" "${PROJECT_SOURCE_DIR}/src")
  nivra_target_defaults(${name})
  # A test that opens windows gets a private X server of its own, whatever DISPLAY says.
  if("gui" IN_LIST ARG_LABELS)
    set_target_properties(${name} PROPERTIES
      CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/tests/support/private_display")
  endif()
  if("threads" IN_LIST ARG_LABELS)
    set_property(GLOBAL APPEND PROPERTY NIVRA_THREAD_TESTS ${name})
  endif()
  # gtest_discover_tests flattens list-valued properties, so the labels travel as one
  # comma-joined label ("core,threads"); ctest's -L matches it as a regular expression.
  list(JOIN ARG_LABELS "," labels)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(properties LABELS "${labels}" TIMEOUT ${ARG_TIMEOUT})
  if(ARG_ENVIRONMENT)
    list(JOIN ARG_ENVIRONMENT "\\;" environment)
    list(APPEND properties ENVIRONMENT "${environment}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

# Address settings as compile definitions, for the one module that reads them.
function(nivra_address_definitions target)
  target_compile_definitions(${target} PRIVATE
    NIVRA_DEFAULT_SERVICE_BASE="${NIVRA_SERVICE_BASE}"
    NIVRA_DEFAULT_UPLOAD_ENDPOINT="${NIVRA_UPLOAD_ENDPOINT}"
    NIVRA_DEFAULT_ANNOUNCEMENT_URL="${NIVRA_ANNOUNCEMENT_URL}"
    NIVRA_DEFAULT_IMAGE_HOST="${NIVRA_IMAGE_HOST}")
endfunction()

find_package(Threads REQUIRED)
