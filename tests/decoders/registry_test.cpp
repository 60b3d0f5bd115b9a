// The method registry: the built-in methods decode without any registration, a registered
// decoder serves its method and no other, and a built-in method keeps its own decoder.
#include <gtest/gtest.h>

#include <cstdint>

#include "decoders/dispatch.h"

namespace {

uint16_t lastMethodSeen = 0;

ZipStatus RecordingDecoder(uint16_t method) {
    lastMethodSeen = method;
    return ZS_BAD_PASSWORD;  // a status no built-in decoder gives, so that its origin shows
}

class MethodRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        MethodUnregisterAll();
        lastMethodSeen = 0;
    }
    void TearDown() override { MethodUnregisterAll(); }
};

TEST_F(MethodRegistry, AnUnknownMethodHasNoDecoderUntilRegistered) {
    ZipStatus status = ZS_OK;
    EXPECT_FALSE(DecodeMember(200, &status));
    EXPECT_EQ(MethodLastWithoutDecoder(), 200);
    ASSERT_TRUE(MethodRegister(200, RecordingDecoder));
    EXPECT_TRUE(DecodeMember(200, &status));
    EXPECT_EQ(status, ZS_BAD_PASSWORD);
    EXPECT_EQ(lastMethodSeen, 200);
    // Another unknown method is still unknown.
    EXPECT_FALSE(DecodeMember(201, &status));
    EXPECT_EQ(MethodLastWithoutDecoder(), 201);
}

TEST_F(MethodRegistry, AMethodIsRegisteredOnceAndBuiltInsStayTheirOwn) {
    EXPECT_TRUE(MethodRegister(200, RecordingDecoder));
    EXPECT_FALSE(MethodRegister(200, RecordingDecoder));
    for (uint16_t method : {0, 1, 2, 3, 4, 5, 6, 8}) {
        SCOPED_TRACE(method);
        EXPECT_FALSE(MethodRegister(method, RecordingDecoder));
    }
    EXPECT_FALSE(MethodRegister(202, nullptr));
}

TEST_F(MethodRegistry, UnregisteringLeavesTheBuiltInSet) {
    ASSERT_TRUE(MethodRegister(200, RecordingDecoder));
    MethodUnregisterAll();
    ZipStatus status = ZS_OK;
    EXPECT_FALSE(DecodeMember(200, &status));
    EXPECT_TRUE(MethodRegister(200, RecordingDecoder));
}

TEST_F(MethodRegistry, ItsSlotsAreFewAndAFullRegistryRefuses) {
    int registered = 0;
    for (uint16_t method = 300; method < 400; ++method) {
        if (!MethodRegister(method, RecordingDecoder)) break;
        ++registered;
    }
    EXPECT_GE(registered, 8);  // the tool registers five
    EXPECT_LT(registered, 100);
    ZipStatus status = ZS_OK;
    EXPECT_TRUE(DecodeMember(static_cast<uint16_t>(300 + registered - 1), &status));
    EXPECT_FALSE(DecodeMember(static_cast<uint16_t>(300 + registered), &status));
}

}  // namespace
