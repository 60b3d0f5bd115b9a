// The tool's result numbers are the library's result codes, for every status.
#include <gtest/gtest.h>

#include "api/result.h"
#include "tool/result.h"

TEST(ToolResult, EveryStatusGetsTheLibrarysResultCode) {
    for (unsigned status = 0; status <= 0xFF; ++status) {
        const ZipStatus s = static_cast<ZipStatus>(status);
        EXPECT_EQ(ToolResult(s), static_cast<uint16_t>(StatusToResult(s))) << "status " << status;
    }
}
