# The optimised build links each program as one whole: the program has one host, so the module's
# calls of the host's operations become direct calls that inline (a spin wheel's three calls per
# counted line cost a few stores instead). KESTOVAR_LTO=OFF builds without it.
option(KESTOVAR_LTO "Link-time optimisation with whole-program devirtualisation in Release" ON)
if(KESTOVAR_LTO)
  include(CheckIPOSupported)
  check_ipo_supported(RESULT lto_supported OUTPUT lto_output LANGUAGES CXX)
  if(lto_supported)
    set(CMAKE_INTERPROCEDURAL_OPTIMIZATION_RELEASE ON)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      add_compile_options($<$<CONFIG:Release>:-fdevirtualize-at-ltrans>)
      add_link_options($<$<CONFIG:Release>:-fdevirtualize-at-ltrans>)
      # The code is compiled again at the link: g++ 12 then reports the same false overflows
      # inside std::string as it does at compile time (see -Wno-restrict in CMakeLists.txt).
      if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        add_link_options($<$<CONFIG:Release>:-Wno-stringop-overflow> $<$<CONFIG:Release>:-Wno-restrict>)
      endif()
    endif()
  else()
    message(STATUS "Link-time optimisation not available: ${lto_output}")
  endif()
endif()
