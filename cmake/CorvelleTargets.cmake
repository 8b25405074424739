# Helpers that give every subsystem folder the same shape:
#   <folder>/*.cpp        -> static library <folder>
#   <folder>/tests/*.cpp  -> one GoogleTest program per file, run by CTest

# corvelle_add_library(<name> [LINKS <targets>...])
# Builds the static library of the folder from every source file in it.
function(corvelle_add_library name)
    cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
    # The core of a folder never reaches a widget: only <folder>_ui links Widgets.
    if("Qt6::Widgets" IN_LIST ARG_LINKS AND NOT name MATCHES "_ui$")
        message(FATAL_ERROR "${name}: only a <folder>_ui library may link Qt6::Widgets")
    endif()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    if(sources)
        add_library(${name} STATIC ${sources} ${headers})
        target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
        target_link_libraries(${name} PUBLIC ${ARG_LINKS})
    else()
        # A folder with headers only (or nothing yet) still gives its dependants a target.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
        target_link_libraries(${name} INTERFACE ${ARG_LINKS})
    endif()
endfunction()

# corvelle_add_ui_library(<folder>_ui [LINKS <targets>...])
# The forms of a folder, in <folder>/ui/: the same shape as the core library,
# and the only kind of library that links Qt Widgets.
function(corvelle_add_ui_library name)
    cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
    corvelle_add_library(${name} LINKS ${ARG_LINKS} Qt6::Widgets)
endfunction()

# corvelle_add_tests(<library> [UI] [LINKS <targets>...])
# UI: the programs get the test main of uitestsupport, which creates the
# QApplication before anything else and defaults QT_QPA_PLATFORM to offscreen.
# One test program per file in tests/, named <library>_<file>, linked with the
# shared helpers of testsupport/. The folder's own helpers in tests/support/
# become the library <library>_testsupport, which other folders' tests may link
# too. Discovery runs before the tests, not at build time, so a program that
# needs a display or a peer never runs during the build.
function(corvelle_add_tests library)
    if(NOT CORVELLE_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "UI" "" "LINKS" ${ARGN})
    set(test_main GTest::gtest_main)
    if(ARG_UI)
        set(test_main uitestsupport)
    endif()
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
    file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp)
    set(support_library)
    if(support)
        set(support_library ${library}_testsupport)
        add_library(${support_library} STATIC ${support})
        target_include_directories(${support_library} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests)
        target_link_libraries(${support_library} PUBLIC ${library} ${ARG_LINKS} testsupport GTest::gtest GTest::gmock)
    endif()
    foreach(test_source ${tests})
        get_filename_component(test_name ${test_source} NAME_WE)
        set(target ${library}_${test_name})
        add_executable(${target} ${test_source})
        target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
        target_link_libraries(${target} PRIVATE ${support_library} ${library} ${ARG_LINKS} testsupport
            GTest::gtest GTest::gmock ${test_main})
        gtest_discover_tests(${target}
            DISCOVERY_MODE PRE_TEST
            PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endforeach()
endfunction()
