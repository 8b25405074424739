#pragma once

#include <QString>

#include <exception>

// The readable class name of an exception object ("EOxCmdHException").
QString OxExceptionClassName(const std::exception& error);
// The program's own message, else what() as UTF-8.
QString OxExceptionMessage(const std::exception& error);
