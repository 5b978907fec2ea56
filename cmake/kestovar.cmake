# The include root of a board library: a folder of the build tree holding only a link to the
# library's folder, at the path its headers are included by ("board/screen/..."). A library
# reaches its own headers and those of the libraries it names (and theirs), so that including
# from a library it does not name fails to compile. The module's libraries share src/ as their
# root ("config/...", "host/..."): the module is one layer, whose instance (src/module) holds
# a part of each of its folders.
function(kestovar_include_root name folder out)
  file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${folder})
  if(path MATCHES "^src/")
    set(${out} ${PROJECT_SOURCE_DIR}/src PARENT_SCOPE)
    return()
  endif()
  set(root ${PROJECT_BINARY_DIR}/include/${name})
  get_filename_component(parent ${root}/${path} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT IS_SYMLINK ${root}/${path})
    file(CREATE_LINK ${folder} ${root}/${path} SYMBOLIC)
  endif()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# kestovar_library(NAME DEPS ...): one library per folder, made of the folder's *.cpp files
# (an interface library when the folder has headers only), over its include root.
function(kestovar_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "(_test|main)\\.cpp$")
  kestovar_include_root(${name} ${CMAKE_CURRENT_SOURCE_DIR} root)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${root})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${root})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# kestovar_test(NAME DEPS ...): one test program made of the folder's *_test.cpp files (none
# unless KESTOVAR_TESTS is on).
function(kestovar_test name)
  if(NOT KESTOVAR_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  # A test reaches the libraries it names, and the tests' own helpers ("tests/...").
  kestovar_include_root(kestovar_tests ${PROJECT_SOURCE_DIR}/tests root)
  target_include_directories(${name} PRIVATE ${root})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# Adds each listed test folder that has a CMakeLists.txt.
macro(kestovar_subdir_tests)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endmacro()

# kestovar_python_cases(PREFIX SCRIPT TIMEOUT ARGS...): one test a case of a Python unittest
# file (PREFIX.Class.test_name), so that its cases run side by side rather than as one long
# test. SCRIPT is run with ARGS and the case's name; each of its cases must stand alone.
function(kestovar_python_cases prefix script timeout)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
  file(STRINGS ${script} lines REGEX "^class [A-Za-z0-9_]+\\(|^    def test_")
  set(case_class "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^class ([A-Za-z0-9_]+)\\(")
      set(case_class ${CMAKE_MATCH_1})
    elseif(line MATCHES "^    def (test_[A-Za-z0-9_]+)")
      set(case ${case_class}.${CMAKE_MATCH_1})
      add_test(NAME ${prefix}.${case} COMMAND Python3::Interpreter ${script} ${ARGN} ${case})
      set_tests_properties(${prefix}.${case} PROPERTIES TIMEOUT ${timeout})
    endif()
  endforeach()
endfunction()
