#include "HVString.h"

#include <gtest/gtest.h>

TEST(HVString, MD5HashIsLowerCaseHexOfUtf8) {
    EXPECT_EQ(MD5Hash(QString()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(MD5Hash(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(MD5Hash(QStringLiteral("é")).size(), 32);
}
