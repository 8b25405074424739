#pragma once

#include "OxUCvRepository.h"

#include <QString>

#include <functional>

#include <gtest/gtest.h>

// Expects the call to raise EOxRepositoryException with this code and message.
inline void ExpectRepositoryError(const std::function<void()>& call, int code, const QString& message)
{
    try {
        call();
        ADD_FAILURE() << "no exception, expected: " << message.toStdString();
    } catch (const EOxRepositoryException& e) {
        EXPECT_EQ(e.ErrorCode(), code);
        EXPECT_EQ(e.Message(), message);
    }
}
