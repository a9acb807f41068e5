# Adds a source folder when it has code of its own.
function(brimlet_add_folder dir)
  if(EXISTS "${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt")
    add_subdirectory(${dir})
  endif()
endfunction()

# Batched builds (CMAKE_UNITY_BUILD, as .ci/run builds) compile several of a target's sources as one
# file. A source whose file-local names (anonymous namespace, static) are also a neighbour's
# is named in ALONE and compiled on its own.
function(brimlet_compile_alone)
  foreach(file ${ARGN})
    set_source_files_properties("${CMAKE_CURRENT_SOURCE_DIR}/${file}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

# brimlet_library(NAME [SHARED] LIBS ... [ALONE sources...] [GROUPS subfolders...]): one library from
# every source file in the current folder (subfolders included). Public headers are included as
# "Folder/Name.h" relative to the folder; the headers of a GROUPS subfolder (a large subsystem's
# files grouped by what they are, one library still) by their name alone.
function(brimlet_library name)
  cmake_parse_arguments(ARG "SHARED" "" "LIBS;PRIVATE_LIBS;ALONE;GROUPS" ${ARGN})
  brimlet_compile_alone(${ARG_ALONE})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h" "${CMAKE_CURRENT_SOURCE_DIR}/*.qrc")
  # A program's main.cpp belongs to the program, not to the library of its folder.
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  # A subfolder with a CMakeLists.txt of its own is a target of its own.
  file(GLOB_RECURSE subprojects CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt")
  foreach(subproject ${subprojects})
    get_filename_component(subfolder "${subproject}" DIRECTORY)
    list(FILTER sources EXCLUDE REGEX "^${subfolder}/")
  endforeach()
  if(NOT sources)
    # A folder with no sources of its own: a target that carries its include folder and libraries.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}")
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
    return()
  endif()
  if(ARG_SHARED)
    add_library(${name} SHARED ${sources})
  else()
    add_library(${name} STATIC ${sources})
  endif()
  target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
  foreach(group ${ARG_GROUPS})
    target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/${group}")
  endforeach()
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  if(BRIMLET_PCH)
    target_precompile_headers(${name} PRIVATE <QtCore/QString> <QtCore/QVariant> <QtCore/QObject>
      <QtCore/QList> <QtCore/QHash> <functional> <memory>)
  endif()
endfunction()

# brimlet_test(NAME LIBS ... [ALONE sources...]): one test executable from every source file in the
# current folder.
function(brimlet_test name)
  cmake_parse_arguments(ARG "" "" "LIBS;ALONE" ${ARGN})
  brimlet_compile_alone(${ARG_ALONE})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h" "${CMAKE_CURRENT_SOURCE_DIR}/*.qrc")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE BrTestSupport ${ARG_LIBS})
  # The data folder relative to the program's folder (the test main starts there): the same in every
  # clone, so a clone in another folder reuses the compiler cache's objects.
  file(RELATIVE_PATH data "${CMAKE_CURRENT_BINARY_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/data")
  target_compile_definitions(${name} PRIVATE BRIMLET_TEST_DATA="${data}")
  if(BRIMLET_PCH)
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <QtCore/QString> <QtCore/QVariant> "${CMAKE_SOURCE_DIR}/tests/support/QtPrinters.h")
  endif()
  # One ctest entry per test, named "Suite.Test", so a failure names its test and ctest spreads the
  # tests over the cores. The list is read when ctest runs: building needs no display.
  include(GoogleTest)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300 LABELS ${name})
endfunction()

# brimlet_plugin_bundle(TARGET FOLDER): makes the MODULE library TARGET a sharing plug-in bundle
# FOLDER ("<where>/Name.brplugin"): the library goes into the folder beside an Info.json naming it.
# The program's built-in plug-ins go to "$<TARGET_FILE_DIR:brimlet>/${BRIMLET_PLUGINS_FOLDER}".
function(brimlet_plugin_bundle target folder)
  set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${folder}")
  file(GENERATE OUTPUT "${folder}/Info.json" CONTENT "{ \"library\": \"$<TARGET_FILE_NAME:${target}>\" }\n")
endfunction()
