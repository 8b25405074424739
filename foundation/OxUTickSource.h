#pragma once

#include <QtGlobal>

#include <functional>

// Milliseconds of a free-running 32-bit counter (it may wrap around, so only
// differences count). Injected wherever a test must move time by hand.
using TOxTickSource = std::function<quint32()>;
