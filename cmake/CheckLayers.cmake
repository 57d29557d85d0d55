# cmake -DROOT=<tree> [-DEXCEPTIONS=<file>] -P CheckLayers.cmake
# Fails when a source file includes a header of a layer it must not reach:
#  - Facility/<folder>/ includes only its own folder and folders below it, in
#    this order from the bottom: Support and Models, Storage, Widgets, Network,
#    BLE+MainMethods, Services, Screens, App; and Platform/ and PhotoPicker/;
#  - Facility/ reaches the measurement engine (Analytics/) nowhere. The program
#    links the engine whole (Facility/CMakeLists.txt); the engine's load hooks,
#    run by the application's launch, register its start with the vendor core
#    in Platform/ (QRVApp::registerAnalyticsStart), and the app's configure
#    call to the core (QRVConfigure) starts it with the service file's app ID;
#  - Analytics/<folder>/ includes only its own folder and folders below it, in
#    this order from the bottom: Engine/Monitor, Protobuf, Interpreter,
#    Interpreter/Messages and Interpreter/Notation, Engine/Support,
#    Engine/Events, Storage, Engine/Measurement, Engine/Interface (a folder
#    holds its subfolders unless they are listed themselves); and Platform/;
#  - Platform/ includes nothing of ours;
#  - PhotoPicker/ includes only Platform/ (and itself);
#  - Companion/ includes nothing of ours but itself;
#  - tools/<name>/ and bench/<name>/ include their own folder, Platform/,
#    tests/support/ and the one program they exercise: Facility/, PhotoPicker/
#    or Analytics/, with that program's test helpers under tests/<program>/;
#    a benchmark also bench/Support/, which every benchmark shares.
#    Never a second program, another tool's or benchmark's folder, or
#    Companion/.
# EXCEPTIONS lists known "<file> -> <header>" lines still waiting for a seam;
# every other violation fails.
if(NOT ROOT)
  message(FATAL_ERROR "CheckLayers: ROOT is not set")
endif()

set(_ranks "Support=0;Models=0;Storage=1;Widgets=2;Network=3;BLE+MainMethods=4;Services=5;Screens=6;App=7")
set(_analytics_ranks
  "Engine/Monitor=0;Protobuf=1;Interpreter=2;Interpreter/Messages=3;Interpreter/Notation=3;Engine/Support=4"
  "Engine/Events=5;Storage=6;Engine/Measurement=7;Engine/Interface=8")
function(_rank folder out)
  set(${out} "" PARENT_SCOPE)
  foreach(_pair IN LISTS _ranks)
    string(REPLACE "=" ";" _kv "${_pair}")
    list(GET _kv 0 _k)
    list(GET _kv 1 _v)
    if(_k STREQUAL folder)
      set(${out} ${_v} PARENT_SCOPE)
    endif()
  endforeach()
endfunction()
# The Analytics folder of a path below Analytics/ (the longest listed one that
# holds it) and its rank; both empty when no listed folder holds it.
function(_analytics_folder path out_folder out_rank)
  set(_best "")
  set(_best_rank "")
  string(REGEX REPLACE "^Analytics/" "" _rel "${path}")
  foreach(_pair IN LISTS _analytics_ranks)
    string(REPLACE "=" ";" _kv "${_pair}")
    list(GET _kv 0 _k)
    list(GET _kv 1 _v)
    string(LENGTH "${_k}" _klen)
    string(LENGTH "${_best}" _blen)
    string(FIND "${_rel}" "${_k}/" _at)
    if(_at EQUAL 0 AND _klen GREATER _blen)
      set(_best "${_k}")
      set(_best_rank "${_v}")
    endif()
  endforeach()
  set(${out_folder} "${_best}" PARENT_SCOPE)
  set(${out_rank} "${_best_rank}" PARENT_SCOPE)
endfunction()

set(_known)
if(EXCEPTIONS AND EXISTS "${EXCEPTIONS}")
  file(STRINGS "${EXCEPTIONS}" _lines REGEX "->")
  foreach(_l IN LISTS _lines)
    string(REGEX REPLACE "[ \t]+" "" _l "${_l}")
    list(APPEND _known "${_l}")
  endforeach()
endif()

file(GLOB_RECURSE _files RELATIVE "${ROOT}"
  "${ROOT}/Facility/*.h" "${ROOT}/Facility/*.cpp"
  "${ROOT}/Analytics/*.h" "${ROOT}/Analytics/*.cpp" "${ROOT}/Analytics/*.c"
  "${ROOT}/Platform/*.h" "${ROOT}/Platform/*.cpp" "${ROOT}/Platform/*.c"
  "${ROOT}/PhotoPicker/*.h" "${ROOT}/PhotoPicker/*.cpp"
  "${ROOT}/Companion/*.h" "${ROOT}/Companion/*.cpp" "${ROOT}/Companion/*.c"
  "${ROOT}/tools/*.h" "${ROOT}/tools/*.cpp"
  "${ROOT}/bench/*.h" "${ROOT}/bench/*.cpp")
list(SORT _files)

set(_ours Facility Platform PhotoPicker Analytics Companion tests tools bench)
set(_bad 0)
foreach(_f IN LISTS _files)
  string(REGEX MATCH "^[^/]+" _top "${_f}")
  set(_from "")
  if(_top STREQUAL "Facility" AND _f MATCHES "^Facility/([^/]+)/")
    set(_from ${CMAKE_MATCH_1})
  endif()
  set(_from_folder "")
  set(_from_rank "")
  if(_top STREQUAL "Analytics")
    _analytics_folder("${_f}" _from_folder _from_rank)
  endif()
  # A tool's or benchmark's folder, and the program it exercises so far.
  set(_own "")
  if((_top STREQUAL "tools" OR _top STREQUAL "bench") AND _f MATCHES "^([^/]+/[^/]+)/")
    set(_own ${CMAKE_MATCH_1})
    string(MAKE_C_IDENTIFIER "${_own}" _own_id)
  endif()
  file(STRINGS "${ROOT}/${_f}" _incs REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(_inc IN LISTS _incs)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" _h "${_inc}")
    string(REGEX MATCH "^[^/]+" _htop "${_h}")
    list(FIND _ours "${_htop}" _is_ours)
    if(_is_ours EQUAL -1)
      continue()  # Outside the project.
    endif()
    if(_htop STREQUAL _top AND NOT _top MATCHES "^(Facility|Analytics|tools|bench)$")
      continue()  # The same top folder, which has no layers of its own.
    endif()
    set(_why "")
    if(_top STREQUAL "Facility")
      if(_htop STREQUAL "Analytics")
        set(_why "Facility/ reaches the measurement engine")
      elseif(_htop STREQUAL "Facility")
        set(_to "")
        if(_h MATCHES "^Facility/([^/]+)/")
          set(_to ${CMAKE_MATCH_1})
        endif()
        if(_from STREQUAL "" OR _to STREQUAL "")
          set(_why "a file directly in Facility/")
        elseif(NOT _from STREQUAL _to)
          _rank("${_from}" _rf)
          _rank("${_to}" _rt)
          if(_rf STREQUAL "" OR _rt STREQUAL "")
            set(_why "a Facility folder outside the layer order")
          elseif(NOT _rt LESS _rf)
            set(_why "${_from} includes ${_to}, a layer not below it")
          endif()
        endif()
      elseif(NOT _htop MATCHES "^(Platform|PhotoPicker)$")
        set(_why "Facility/ includes ${_htop}/")
      endif()
    elseif(_top STREQUAL "Analytics")
      if(_htop STREQUAL "Analytics")
        _analytics_folder("${_h}" _to_folder _to_rank)
        if(_from_folder STREQUAL "" OR _to_folder STREQUAL "")
          set(_why "an Analytics file outside the layer order")
        elseif(NOT _from_folder STREQUAL _to_folder AND NOT _to_rank LESS _from_rank)
          set(_why "${_from_folder} includes ${_to_folder}, a layer not below it")
        endif()
      elseif(NOT _htop STREQUAL "Platform")
        set(_why "Analytics/ includes ${_htop}/")
      endif()
    elseif(_top STREQUAL "tools" OR _top STREQUAL "bench")
      set(_program "")
      if(_htop MATCHES "^(Facility|PhotoPicker|Analytics)$")
        set(_program ${_htop})
      elseif(_h MATCHES "^tests/(Facility|PhotoPicker|Analytics)/")
        set(_program ${CMAKE_MATCH_1})
      endif()
      if(_own STREQUAL "")
        set(_why "a file directly in ${_top}/")
      elseif(_program)
        if(NOT DEFINED _program_of_${_own_id})
          set(_program_of_${_own_id} ${_program})
        elseif(NOT _program_of_${_own_id} STREQUAL _program)
          set(_why "${_own}/ exercises ${_program_of_${_own_id}}/ already")
        endif()
      elseif(NOT (_htop STREQUAL "Platform" OR _h MATCHES "^tests/support/" OR _h MATCHES "^${_own}/"
                  OR (_top STREQUAL "bench" AND _h MATCHES "^bench/Support/")))
        set(_why "${_own}/ includes what it does not exercise")
      endif()
    elseif(_top STREQUAL "Platform")
      set(_why "Platform/ includes ${_htop}/")
    elseif(_top STREQUAL "PhotoPicker")
      if(NOT _htop STREQUAL "Platform")
        set(_why "PhotoPicker/ includes ${_htop}/")
      endif()
    elseif(_top STREQUAL "Companion")
      set(_why "Companion/ includes ${_htop}/")
    endif()
    if(_why)
      list(FIND _known "${_f}->${_h}" _listed)
      if(_listed EQUAL -1)
        message(SEND_ERROR "layering: ${_f} includes \"${_h}\": ${_why}")
        set(_bad 1)
      endif()
    endif()
  endforeach()
endforeach()
if(_bad)
  message(FATAL_ERROR "layering: includes that reach the wrong way (see above)")
endif()
message(STATUS "layering: ${ROOT} is one-way")
