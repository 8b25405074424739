# Compiler settings shared by every target of the tree.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    # Base dir and no hashed dir let checkouts in other folders (CI) share hits.
    set(launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
        # The test code's precompiled header.
        CCACHE_SLOPPINESS=pch_defines,time_macros
        ${CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()

# GLib headers (libgsf) use "signals" as an identifier.
add_compile_definitions(QT_NO_KEYWORDS)

add_compile_options(-Wall -Wextra)

if(CORVELLE_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

if(CORVELLE_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "CORVELLE_FUZZ needs clang (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++")
    endif()
    # Every library gets the coverage the fuzzer steers by; only the fuzz
    # programs link libFuzzer's main.
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Every program links the same large static libraries: line tables are
# enough for backtraces, and mold (else gold) links several times faster
# than the default linker.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT CORVELLE_SANITIZE)
    set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG" CACHE STRING "" FORCE)
    set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG" CACHE STRING "" FORCE)
    find_program(CORVELLE_MOLD mold)
    find_program(CORVELLE_GOLD ld.gold)
    if(CORVELLE_MOLD)
        add_link_options(-fuse-ld=mold)
    elseif(CORVELLE_GOLD)
        add_link_options(-fuse-ld=gold)
    endif()
endif()
