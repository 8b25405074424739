# Helpers that give every subsystem folder the same shape:
#   <folder>/*.cpp        -> static library <folder>
#   <folder>/tests/*.cpp  -> one GoogleTest program per folder, <folder>_tests,
#                            each test case run by CTest in a process of its own

# No precompiled headers for the libraries: a batch parses the standard
# library and Qt once anyway, and making a library's header cost as much as
# five of its batches while it saved each batch about a second. The test code
# shares one header (corvelle_add_test_pch).

# corvelle_use_moc(<target> <sources>...)
# Gives the target a moc step only when one of its files declares a Qt
# meta-object. A target that gets its first Q_OBJECT in an existing file
# needs a new configure (cmake, or touch a CMakeLists.txt).
function(corvelle_use_moc target)
    set(needed OFF)
    foreach(source ${ARGN})
        file(STRINGS ${source} found REGEX "Q_(OBJECT|GADGET|NAMESPACE)" LIMIT_COUNT 1)
        if(found)
            set(needed ON)
            break()
        endif()
    endforeach()
    set_target_properties(${target} PROPERTIES AUTOMOC ${needed})
    if(needed)
        # Every moc output is included by its .cpp, so this unit is next to
        # empty: loading a precompiled header would take it from a fraction
        # of a second to several.
        get_target_property(binary_dir ${target} BINARY_DIR)
        set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp
            TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
endfunction()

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
        corvelle_use_moc(${name} ${sources} ${headers})
        corvelle_batch_sources(${name} ${CORVELLE_LIBRARY_BATCH_SIZE} ${CORVELLE_LIBRARY_BATCH_LINES} ${sources})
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

# Sources compile in batches, each batch one unit: a unit spends most of its
# time on the headers it shares with its neighbours (Qt, GoogleTest, the item
# model), which a batch parses once. Two files that define the same name at
# file scope go to different batches (cmake/unity_batches.py sorts the files
# of every target in one run at the end of the configure). A library batch
# is filled by its files' lines (plus 100 a file) up to a budget rather than
# by count: small files pack more to a unit, while the largest unit, which
# sets the time to rebuild after touching one file, stays no larger than with
# eight files a batch. Test batches go by count: the names their files share
# bound them more than their size, and a budget saved nothing. A budget of 0
# fills batches by count only.
set(CORVELLE_TEST_BATCH_SIZE 8 CACHE STRING "Most test files compiled as one unit (1: each alone)")
set(CORVELLE_LIBRARY_BATCH_SIZE 16 CACHE STRING "Most library files compiled as one unit (1: each alone)")
set(CORVELLE_TEST_BATCH_LINES 0 CACHE STRING "Lines a test unit takes (plus 100 a file; 0: no budget)")
set(CORVELLE_LIBRARY_BATCH_LINES 5000 CACHE STRING "Lines a library unit takes (plus 100 a file; 0: no budget)")
# The system's interpreter first: a version manager's shim on PATH takes
# seconds to start.
find_program(CORVELLE_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(CORVELLE_PYTHON python3)

# corvelle_batch_sources(<target> <size> <budget> <sources>...)
# Notes the target's files for corvelle_sort_batches: the interpreter starts
# once a configure rather than once a target.
function(corvelle_batch_sources target size budget)
    set(sources)
    foreach(source ${ARGN})
        if(source MATCHES "\\.cpp$")
            get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
            list(APPEND sources ${source})
        endif()
    endforeach()
    list(LENGTH sources count)
    if(size LESS 2 OR count LESS 2 OR NOT CORVELLE_PYTHON)
        return()
    endif()
    get_property(noted GLOBAL PROPERTY CORVELLE_BATCH_LIST)
    if(NOT noted)
        cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL corvelle_sort_batches)
    endif()
    list(JOIN sources "\t" files)
    set_property(GLOBAL APPEND_STRING PROPERTY CORVELLE_BATCH_LIST "${target}\t${size}\t${budget}\t${files}\n")
endfunction()

function(corvelle_sort_batches)
    get_property(list GLOBAL PROPERTY CORVELLE_BATCH_LIST)
    set(list_file ${CMAKE_BINARY_DIR}/CMakeFiles/corvelle_batches.txt)
    file(WRITE ${list_file} "${list}")
    execute_process(COMMAND ${CORVELLE_PYTHON} ${CMAKE_SOURCE_DIR}/cmake/unity_batches.py ${list_file}
        OUTPUT_VARIABLE batches RESULT_VARIABLE failed)
    if(failed)
        message(WARNING "unity_batches.py failed: every file compiles alone")
        return()
    endif()
    string(REPLACE "\n" ";" batches "${batches}")
    set(batched)
    foreach(line ${batches})
        if(line MATCHES "^([^\t]+)\t([0-9]+)\t(.+)$")
            set_source_files_properties(${CMAKE_MATCH_3} TARGET_DIRECTORY ${CMAKE_MATCH_1}
                PROPERTIES UNITY_GROUP "batch${CMAKE_MATCH_2}")
            list(APPEND batched ${CMAKE_MATCH_1})
        endif()
    endforeach()
    if(batched)
        list(REMOVE_DUPLICATES batched)
        set_target_properties(${batched} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    endif()
endfunction()

# corvelle_test_code(<target> <sources>...)
# The code under test is optimised in its libraries; the tests' own code
# (programs and their support libraries) compiles a third faster without the
# costly optimisations, and in batches like the libraries.
function(corvelle_test_code target)
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-Og>)
    if(TARGET corvelle_test_pch)
        target_precompile_headers(${target} REUSE_FROM corvelle_test_pch)
    endif()
    corvelle_use_moc(${target} ${ARGN})
    corvelle_batch_sources(${target} ${CORVELLE_TEST_BATCH_SIZE} ${CORVELLE_TEST_BATCH_LINES} ${ARGN})
endfunction()

# corvelle_add_test_pch()
# One precompiled header (cmake/pch/OxTestCommon.h: GoogleTest, Qt Core, the
# standard library) for the code of every test program and test-support
# library: it takes a sixth to a quarter off each test batch (the parse of
# these headers), and costs less than one batch to make. GCC accepts a header precompiled with other
# definitions as long as the header never names them, so the programs keep
# their own definitions (paths of peers and programs); the header reads no
# macro a Qt module other than Core defines. GCC warns (-Winvalid-pch) and
# parses the header itself when the header does not fit. Every test file still
# includes what it uses: CORVELLE_TEST_PCH=OFF (or clang) compiles it without.
set(CORVELLE_TEST_PCH ON CACHE BOOL "Precompile the headers every test unit shares")
function(corvelle_add_test_pch)
    if(NOT CORVELLE_TEST_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        return()
    endif()
    corvelle_add_pch(corvelle_test_pch ${CMAKE_SOURCE_DIR}/cmake/pch/OxTestCommon.h GTest::gtest)
    target_compile_options(corvelle_test_pch PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-Og>)
endfunction()

# corvelle_add_pch(<target> <header> [<links>...])
# A precompiled header of Qt Core and the given libraries' headers, in a
# target of its own that other targets reuse (REUSE_FROM).
function(corvelle_add_pch target header)
    set(source ${CMAKE_BINARY_DIR}/${target}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled header's own unit.\n")
    add_library(${target} STATIC ${source})
    target_link_libraries(${target} PRIVATE Qt6::Core ${ARGN})
    set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    target_precompile_headers(${target} PRIVATE ${header})
endfunction()

# corvelle_add_test_program(<target> [UI] SOURCES <files>... [LINKS <targets>...])
# One GoogleTest program; CTest lists each of its test cases and runs each in
# a process of its own. The cases are listed right after the link, in parallel
# with the rest of the build, rather than one program after the other when
# CTest starts; listing only loads the program (offscreen), it starts neither
# a browser nor a peer.
function(corvelle_add_test_program target)
    cmake_parse_arguments(ARG "UI" "" "SOURCES;LINKS" ${ARGN})
    set(test_main GTest::gtest_main)
    if(ARG_UI)
        set(test_main uitestsupport)
    endif()
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LINKS} testsupport GTest::gtest GTest::gmock ${test_main})
    corvelle_test_code(${target} ${ARG_SOURCES})
    gtest_discover_tests(${target}
        DISCOVERY_MODE POST_BUILD
        # Listing the tests of a large program on a loaded machine takes a while.
        DISCOVERY_TIMEOUT 120
        # A parameter's printed value can hold the bytes of a pointer, which
        # would rename the test at every discovery (and lose its cost history).
        NO_PRETTY_VALUES
        # ctest -L <folder>_tests runs the tests of one folder.
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS ${target})
endfunction()

# corvelle_add_tests(<library> [UI] [LINKS <targets>...])
# UI: the program gets the test main of uitestsupport, which creates the
# QApplication before anything else and defaults QT_QPA_PLATFORM to offscreen.
# Every tests/*_test.cpp of the folder goes into the one program
# <library>_tests, linked with the shared helpers of testsupport/; a test
# file keeps its helpers, fixtures and globals in an anonymous namespace, so
# that the files of one program never clash. The folder's own helpers in
# tests/support/ become the library <library>_testsupport, which other
# folders' tests may link too.
# SHARED: test files (names in tests/) that another folder's program runs
# too, in its own way; they compile once, into the object library
# <library>_shared_tests, which this folder's program and the other link.
function(corvelle_add_tests library)
    if(NOT CORVELLE_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "UI" "" "LINKS;SHARED" ${ARGN})
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
    set(shared)
    foreach(file ${ARG_SHARED})
        set(path ${CMAKE_CURRENT_SOURCE_DIR}/tests/${file})
        if(NOT path IN_LIST tests)
            message(FATAL_ERROR "${library}: shared test file ${file} is not in tests/")
        endif()
        list(REMOVE_ITEM tests ${path})
        list(APPEND shared ${path})
    endforeach()
    file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp)
    set(support_library)
    if(support)
        set(support_library ${library}_testsupport)
        file(GLOB support_headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.h)
        add_library(${support_library} STATIC ${support} ${support_headers})
        target_include_directories(${support_library} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests)
        target_link_libraries(${support_library} PUBLIC ${library} ${ARG_LINKS} testsupport GTest::gtest GTest::gmock)
        corvelle_test_code(${support_library} ${support} ${support_headers})
    endif()
    set(shared_library)
    if(shared)
        set(shared_library ${library}_shared_tests)
        add_library(${shared_library} OBJECT ${shared})
        target_include_directories(${shared_library} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
        target_link_libraries(${shared_library} PUBLIC ${support_library} ${library} ${ARG_LINKS}
            testsupport GTest::gtest GTest::gmock)
        corvelle_test_code(${shared_library} ${shared})
    endif()
    if(tests)
        set(ui)
        if(ARG_UI)
            set(ui UI)
        endif()
        corvelle_add_test_program(${library}_tests ${ui}
            SOURCES ${tests}
            LINKS ${shared_library} ${support_library} ${library} ${ARG_LINKS})
        target_include_directories(${library}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    endif()
endfunction()
