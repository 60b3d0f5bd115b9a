// The method registry: the built-in methods decode without any registration, a registered
// decoder serves its method and no other, and a built-in method keeps its own decoder. The
// texts of registered faults: a fault of the registered range has the text registered for it,
// a built-in fault has none here and cannot be given one.
#include <gtest/gtest.h>

#include <cstdint>

#include "decoders/dispatch.h"
#include "decoders/fault.h"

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

class FaultTextRegistry : public ::testing::Test {
protected:
    void SetUp() override { DecoderFaultUnregisterAll(); }
    void TearDown() override { DecoderFaultUnregisterAll(); }
};

TEST_F(FaultTextRegistry, ARegisteredFaultHasItsText) {
    const DecoderFault first = DecoderFaultRegistered(0);
    const DecoderFault later = DecoderFaultRegistered(40);
    EXPECT_EQ(DecoderFaultText(first), nullptr);
    ASSERT_TRUE(DecoderFaultRegister(first, "the first registered fault"));
    ASSERT_TRUE(DecoderFaultRegister(later, "a later one"));
    EXPECT_STREQ(DecoderFaultText(first), "the first registered fault");
    EXPECT_STREQ(DecoderFaultText(later), "a later one");
    // Its neighbours have none.
    EXPECT_EQ(DecoderFaultText(DecoderFaultRegistered(1)), nullptr);
    EXPECT_EQ(DecoderFaultText(DecoderFaultRegistered(39)), nullptr);
    // The same text again is taken; another is refused, and the first stays.
    EXPECT_TRUE(DecoderFaultRegister(first, "the first registered fault"));
    EXPECT_FALSE(DecoderFaultRegister(first, "other words"));
    EXPECT_STREQ(DecoderFaultText(first), "the first registered fault");
    EXPECT_FALSE(DecoderFaultRegister(DecoderFaultRegistered(2), nullptr));
    EXPECT_EQ(DecoderFaultText(DecoderFaultRegistered(2)), nullptr);
    // The range's last value is in it.
    const DecoderFault last = DecoderFaultRegistered(255 - DecoderFaultRegisteredFirst);
    EXPECT_TRUE(DecoderFaultRegister(last, "the last"));
    EXPECT_STREQ(DecoderFaultText(last), "the last");
}

TEST_F(FaultTextRegistry, TheRangeLiesAboveEveryBuiltInFault) {
    for (DecoderFault fault : {DecoderFault::None, DecoderFault::DataEndTooSoon,
                               DecoderFault::ReservedBlockType, DecoderFault::StringChainLoops}) {
        SCOPED_TRACE(static_cast<int>(fault));
        EXPECT_LT(static_cast<int>(fault), DecoderFaultRegisteredFirst);
        EXPECT_FALSE(DecoderFaultRegister(fault, "a built-in fault's words"));
        EXPECT_EQ(DecoderFaultText(fault), nullptr);
    }
    // Nor any value just below the range.
    const DecoderFault below = static_cast<DecoderFault>(DecoderFaultRegisteredFirst - 1);
    EXPECT_FALSE(DecoderFaultRegister(below, "below the range"));
    EXPECT_EQ(DecoderFaultText(below), nullptr);
}

TEST_F(FaultTextRegistry, UnregisteringTakesTheTextsBack) {
    ASSERT_TRUE(DecoderFaultRegister(DecoderFaultRegistered(3), "words"));
    DecoderFaultUnregisterAll();
    EXPECT_EQ(DecoderFaultText(DecoderFaultRegistered(3)), nullptr);
    EXPECT_TRUE(DecoderFaultRegister(DecoderFaultRegistered(3), "new words"));
    EXPECT_STREQ(DecoderFaultText(DecoderFaultRegistered(3)), "new words");
}

}  // namespace
