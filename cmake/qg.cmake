# Helpers shared by every directory.
#
# qg_sources(OUT dir...)     all *.cpp of the given directories except tests,
#                            benchmarks and fuzz targets.
# qg_test_dir(NAME dir LIBS...)
#                            one GoogleTest executable from every *_test.cpp
#                            of a directory, registered as one CTest test
#                            (a test binary may start its own servers, so its
#                            cases run in one process).
# qg_test_runs_dotnet(NAME)  the leak-check settings of a test binary that
#                            starts the .NET runtime in its own process.

function(qg_sources out)
  set(result)
  foreach(dir ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(FILTER found EXCLUDE REGEX "(_test|_bench|_fuzz|_main)\\.cpp$")
    list(APPEND result ${found})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(qg_test_dir name dir)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_test.cpp)
  # ThreadSanitizer programs have their own main and their own target.
  list(FILTER tests EXCLUDE REGEX "_tsan_test\\.cpp$")
  if(NOT tests)
    return()
  endif()
  add_executable(${name} ${tests})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main
                        GTest::gmock Threads::Threads)
  set(environment "QG_BUILD_DIR=${CMAKE_BINARY_DIR};QG_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  # A long binary (QG_TEST_SHARDS_<name> set above the call) runs as that
  # many tests, each a share of its cases (GoogleTest's sharding): no one
  # test runs long, and the shares run side by side, each process with its
  # own private servers.
  set(shards 1)
  if(DEFINED QG_TEST_SHARDS_${name})
    set(shards ${QG_TEST_SHARDS_${name}})
  endif()
  if(shards GREATER 1)
    math(EXPR last "${shards} - 1")
    foreach(i RANGE ${last})
      add_test(NAME ${name}_${i} COMMAND ${name})
      set_tests_properties(${name}_${i} PROPERTIES ENVIRONMENT
        "${environment};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i}")
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
  endif()
endfunction()

function(qg_test_runs_dotnet name)
  # The runtime's own libraries leave allocations behind at exit.
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
               "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan-dotnet.supp")
  if(QG_SANITIZE)
    # AddressSanitizer and UndefinedBehaviorSanitizer check this binary, but
    # not LeakSanitizer: its leak check suspends every thread of the process
    # with a ptrace tracer, and with the runtime's threads running the tracer
    # itself faults now and then (SIGSEGV reading one of them), which aborts
    # the binary although nothing leaked; scanning without thread-local
    # storage instead reports the runtime's live objects as leaks. The
    # connector's own objects are counted instead: its tests check that
    # wrappers and GCHandles return to their counts.
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
                 "ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=0:strict_string_checks=1:detect_stack_use_after_return=1")
  endif()
endfunction()

# Links a deliverable or stand-in shared library: no prefix, symbols bound
# inside the library, exports limited by a version script.
function(qg_shared_module target version_script)
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".so")
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic
                      -Wl,--version-script=${version_script})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${version_script})
endfunction()
