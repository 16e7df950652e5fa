#include "core/ErrorKind.h"

#include <gtest/gtest.h>

TEST(ErrorKind, ReportReturnsKindAndRecordsDetails)
{
    EXPECT_EQ(ReportError(Errors::InvalidFormat, "page %d", 3), Errors::InvalidFormat);
    EXPECT_STREQ(GetThreadErrorText(), "Invalid Format -> page 3");
}
