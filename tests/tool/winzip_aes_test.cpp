// WinZip AES members through the loop: without the tool's cipher hook, as the exports run, a
// member of method 99 is what it always was (its salt taken for a traditional encryption
// header); with it the member decodes with the notifications of any member, and a member whose
// authentication code fails has its data reported and then bad data, with no file left. A
// program of its own: the hooks are process-wide.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/hooks.h"
#include "harness.h"
#include "tool/library_methods.h"
#include "tool/winzip_aes.h"
#include "winzip_aes_writer.h"

using namespace zipex_test;

namespace {

constexpr const char* Password = "pass-word";

std::vector<uint8_t> Content(size_t size) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>('a' + i % 23));
    return bytes;
}

MemberSpec AesMember(uint16_t method, size_t size) {
    AesMemberSpec spec;
    spec.name = "member.bin";
    spec.data = Content(size);
    spec.method = method;
    spec.password = Password;
    return WinZipAesMember(spec);
}

class WinZipAes : public ::testing::Test {
protected:
    void TearDown() override { EngineSetHooks(nullptr); }

    uint16_t Run(Workspace& ws, const MemberSpec& m, bool withHook) {
        hooks_ = EngineHooks{};
        hooks_.memberCipher = WinZipAesCipher;
        EngineSetHooks(withHook ? &hooks_ : nullptr);
        ArchiveBuilder b;
        b.add(m);
        ws.write(b);
        return ws.extract(ZIPEX_KEEP_FOLDERS, Password);
    }

    EngineHooks hooks_ = {};
};

// The salt is taken for a traditional header, which the password does not fit.
TEST_F(WinZipAes, WithoutTheHookTheMemberIsWhatItWas) {
    Workspace ws;
    EXPECT_EQ(Run(ws, AesMember(8, 5000), false), ZR_BAD_PASSWORD);
    EXPECT_EQ(ws.recorder.reports, Event(ZN_BAD_PASSWORD));
    EXPECT_TRUE(listEntries(ws.out).empty());
}

TEST_F(WinZipAes, WithTheHookTheMemberDecodesAsAnyOther) {
    for (const uint16_t method : {0, 8}) {
        for (const size_t size : {size_t{0}, size_t{15}, size_t{100000}}) {
            SCOPED_TRACE(std::to_string(method) + " " + std::to_string(size));
            Workspace ws;
            const MemberSpec m = AesMember(method, size);
            EXPECT_EQ(Run(ws, m, true), ZR_OK);
            EXPECT_EQ(readFile(ws.out + "/member.bin"), m.data);
            ASSERT_FALSE(ws.recorder.reports.empty());
            EXPECT_EQ(ws.recorder.reports.back(), Report({ZN_MEMBER_DONE, -1}));
        }
    }
}

// The data were all reported before the code was checked; the output then goes.
TEST_F(WinZipAes, ACodeMismatchIsBadDataAfterTheData) {
    MemberSpec m = AesMember(8, 5000);
    m.rawCompressed->back() ^= 1;
    Workspace ws;
    EXPECT_EQ(Run(ws, m, true), ZR_BAD_DATA);
    EXPECT_EQ(ws.recorder.reports.back(), Report({ZN_BAD_DATA, -1}));
    EXPECT_EQ(ws.recorder.reports[ws.recorder.reports.size() - 2], Report({0, 5000}));
    EXPECT_EQ(EngineMemberOutcome().decoderFault, DecoderFault::AesCodeMismatch);
    EXPECT_TRUE(listEntries(ws.out).empty());
}

TEST_F(WinZipAes, TheHostStopsTheMember) {
    Workspace ws;
    ws.recorder.stopAt = [](const Report&, size_t index) { return index == 0; };
    EXPECT_EQ(Run(ws, AesMember(0, 300000), true), ZR_ABORTED);
    EXPECT_TRUE(listEntries(ws.out).empty());
}

}  // namespace
