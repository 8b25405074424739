#pragma once

#include "OxSqlite.h"

#include <functional>
#include <sqlite3.h>

// The extended code of the engine's error the action raised; SQLITE_OK when
// it raised none.
inline int ExtendedErrorCodeOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EOxSqliteError& error) {
        return error.ExtendedErrorCode();
    }
    return SQLITE_OK;
}
