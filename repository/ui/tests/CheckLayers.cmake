# Fails when a library of the shell is among LINKED (the comma-separated link
# closure of repository_ui).
string(REPLACE "," ";" linked "${LINKED}")
set(upward)
foreach(target IN LISTS linked)
    if(target MATCHES "^shell")
        list(APPEND upward ${target})
    endif()
endforeach()
if(upward)
    message(FATAL_ERROR "repository_ui links the shell: ${upward}")
endif()
message(STATUS "repository_ui links: ${LINKED}")
