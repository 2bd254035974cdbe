// A step that must succeed, with the status's text in the failure message.
#pragma once

#include <gtest/gtest.h>

#include "formats/status.h"

#define EXPECT_OK(expr)                              \
    do {                                             \
        const ::weld::Status status_ = (expr);       \
        EXPECT_TRUE(status_.ok()) << status_.text(); \
    } while (0)
