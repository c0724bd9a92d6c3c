# Helpers shared by the directory CMakeLists.

function(tavro_add_dir dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endfunction()

# System code: sees include/ only, so it builds for the target unchanged.
function(tavro_system_library name)
  add_library(${name} OBJECT ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/include
                                             ${PROJECT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY TAVRO_SYSTEM_LIBS ${name})
endfunction()

# Stand-ins: may see the system headers and platform/.
function(tavro_platform_library name)
  add_library(${name} OBJECT ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/include
                                             ${PROJECT_SOURCE_DIR}/platform
                                             ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY TAVRO_PLATFORM_LIBS ${name})
endfunction()

# tavro_sim: the whole module plus the stand-ins, linked as object files so
# that no registration is dropped by the linker.
function(tavro_finish_module)
  get_property(sys GLOBAL PROPERTY TAVRO_SYSTEM_LIBS)
  get_property(plat GLOBAL PROPERTY TAVRO_PLATFORM_LIBS)
  add_library(tavro_sim INTERFACE)
  foreach(lib IN LISTS sys plat)
    target_sources(tavro_sim INTERFACE $<TARGET_OBJECTS:${lib}>)
    target_include_directories(tavro_sim INTERFACE $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  target_include_directories(tavro_sim INTERFACE ${PROJECT_SOURCE_DIR}/include
                                                 ${PROJECT_SOURCE_DIR}/platform
                                                 ${PROJECT_SOURCE_DIR})
  target_link_libraries(tavro_sim INTERFACE Threads::Threads)
endfunction()

# A GoogleTest program; every test runs in its own process, so each one starts
# with a freshly loaded module (object buffer, registry, caches).
function(tavro_add_gtest name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE tavro_sim GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()

# A test program that needs only its own sources (no module, no stand-ins).
function(tavro_add_unit_gtest name)
  add_executable(${name} ${ARGN})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()

function(tavro_add_benchmark name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE tavro_sim benchmark::benchmark)
endfunction()

# A scheme family: every source file of the folder. The registry ranks the
# schemes by identifier, so the order of the files does not matter.
function(tavro_scheme_family name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    tavro_system_library(${name} ${srcs})
  endif()
endfunction()

# The tests of a scheme family: test_*.cpp form one program against the
# module; e2e_*.cpp form a second one that runs the nandjob program. Tests
# whose names contain "FullDevice" run whole-device jobs: the sanitizer preset
# leaves them out (see CMakePresets.json).
function(tavro_family_tests family)
  file(GLOB unit CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support_*.cpp)
  if(unit)
    tavro_add_gtest(${family}_scheme_tests ${unit} ${support})
  endif()
  file(GLOB e2e CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/e2e_*.cpp)
  if(e2e)
    find_package(nlohmann_json CONFIG REQUIRED)
    tavro_add_gtest(${family}_e2e_tests ${e2e})
    target_compile_definitions(${family}_e2e_tests PRIVATE NANDJOB_PATH="$<TARGET_FILE:nandjob>")
    target_include_directories(${family}_e2e_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/nandjob)
    target_link_libraries(${family}_e2e_tests PRIVATE nlohmann_json::nlohmann_json)
    add_dependencies(${family}_e2e_tests nandjob)
  endif()
endfunction()
