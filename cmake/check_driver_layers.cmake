# The driver's layers, lowest first: core (with core/support), sql,
# session, mariadb, module. A layer's product files include only its own
# layer's headers and those of the layers below; its library links only the
# libraries below.
#
#   cmake -DROOT=<source dir> -P cmake/check_driver_layers.cmake
#       fails, naming file and line, on every product include that runs
#       upward. Tests (*_test.cpp, *_bench.cpp, *_fuzz.cpp, *_main.cpp) and
#       files under testing/ or shape_check/ may include any layer.
#
#   include(check_driver_layers) then qg_check_driver_links()
#       at configure time: fails when a driver library lists a library of
#       a higher layer (or itself) among its links.

set(QG_DRIVER_LAYERS core sql session mariadb module)
set(QG_DRIVER_LAYER_LIBRARIES qg_driver_core qg_driver_sql qg_driver_session qg_mariadb)

# The rank of a driver folder name in QG_DRIVER_LAYERS; -1 when not a layer.
function(qg_driver_layer_rank folder out)
  list(FIND QG_DRIVER_LAYERS "${folder}" rank)
  set(${out} ${rank} PARENT_SCOPE)
endfunction()

function(qg_check_driver_links)
  set(failures "")
  set(rank 0)
  foreach(library ${QG_DRIVER_LAYER_LIBRARIES})
    if(TARGET ${library})
      # PRIVATE links show in the first, INTERFACE ones in the second.
      set(linked "")
      foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
        get_target_property(listed ${library} ${property})
        if(listed)
          list(APPEND linked ${listed})
        endif()
      endforeach()
      set(above ${QG_DRIVER_LAYER_LIBRARIES})
      list(SUBLIST above ${rank} -1 above)
      foreach(higher ${above})
        if(higher IN_LIST linked)
          string(APPEND failures "\n  ${library} links ${higher}, a library of its own or a higher layer")
        endif()
      endforeach()
    endif()
    math(EXPR rank "${rank} + 1")
  endforeach()
  if(failures)
    message(FATAL_ERROR "driver libraries link upward:${failures}")
  endif()
endfunction()

if(NOT CMAKE_SCRIPT_MODE_FILE)
  return()
endif()

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source dir> -P check_driver_layers.cmake")
endif()

file(GLOB_RECURSE sources RELATIVE "${ROOT}"
     "${ROOT}/driver/*.h" "${ROOT}/driver/*.hpp" "${ROOT}/driver/*.cpp"
     "${ROOT}/driver/*.cc" "${ROOT}/driver/*.inc")
list(SORT sources)
set(failures 0)
set(checked 0)
foreach(path ${sources})
  if(path MATCHES "_(test|bench|fuzz|main)\\.cpp$" OR path MATCHES "/(testing|shape_check)/")
    continue()
  endif()
  if(NOT path MATCHES "^driver/([a-z_]+)/")
    continue()
  endif()
  qg_driver_layer_rank("${CMAKE_MATCH_1}" own)
  if(own LESS 0)
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  file(READ "${ROOT}/${path}" text)
  # Only includes that start a line; the newline before each keeps the
  # match findable for its line number.
  string(PREPEND text "\n")
  string(REGEX MATCHALL "\n[ \t]*#[ \t]*include[ \t]*\"driver/[a-z_]+/[^\"\n]*\"" includes "${text}")
  foreach(line ${includes})
    string(REGEX MATCH "\"driver/([a-z_]+)/[^\"]*\"" named "${line}")
    set(header "${CMAKE_MATCH_0}")
    qg_driver_layer_rank("${CMAKE_MATCH_1}" target)
    if(target GREATER own)
      string(FIND "${text}" "${line}" at)
      string(SUBSTRING "${text}" 0 ${at} before)
      string(REGEX MATCHALL "\n" breaks "${before}")
      list(LENGTH breaks number)
      # The match starts at the newline ending the line before its own.
      math(EXPR number "${number} + 1")
      message(NOTICE "${path}:${number}: includes ${header}, a higher layer")
      math(EXPR failures "${failures} + 1")
    endif()
  endforeach()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} upward includes in ${checked} product files of driver/")
endif()
message(STATUS "driver layers: ${checked} product files include only their layer and below")
