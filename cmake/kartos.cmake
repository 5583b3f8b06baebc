# kartos_library(NAME [DEPS ...]): a library of every .cc file of the current
# folder except main.cc; headers are included as "folder/file.h".
function(kartos_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  list(FILTER sources EXCLUDE REGEX "/main\\.cc$")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# kartos_program(NAME LIBRARY [DEPS ...]): a program folder. Every .cc file but
# main.cc goes into the library LIBRARY (so unit tests can link the program's
# screens and steps); main.cc becomes the program NAME in bin/. LIBRARY is
# FOLDER_core (recover/ -> recover_core): kartos_existing_libraries finds it
# under that name. A folder whose main.cc is not written yet builds the
# library alone, and so does the libFuzzer build (its targets link the cores).
function(kartos_program name library)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  kartos_library(${library} DEPS ${ARG_DEPS})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/main.cc AND NOT KARTOS_FUZZ)
    add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/main.cc)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${library})
    # The C++ runtime linked into the program: nothing of it to load and
    # relocate at every start (about 0.7 ms of each run). Not under the
    # sanitizers, which bring their own runtime.
    if(NOT KARTOS_SANITIZE AND NOT KARTOS_TSAN)
      target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
    endif()
  endif()
endfunction()

# kartos_existing_libraries(OUT): every library and program core built so far,
# in link order; tests, fuzz targets and benchmarks link them all.
function(kartos_existing_libraries out)
  set(found "")
  foreach(t platform console settings box transfer penscript exchange
            launcher_core catalog_core merge_core convert_core recover_core salvage_core setup_core tools_core)
    if(TARGET ${t})
      list(APPEND found ${t})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
