// WinZip AES members through the loop: without the tool's cipher hook, as the exports run, a
// member of method 99 is what it always was (its salt taken for a traditional encryption
// header); with it the member decodes with the notifications of any member, and a member whose
// authentication code fails has its data reported and then bad data, with no file left. A
// program of its own: the hooks are process-wide.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/outcome.h"
#include "engine/session.h"
#include "harness.h"
#include "tool/crypto_library.h"
#include "tool/faults.h"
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

// Bytes that deflate cannot shrink, so that deflated they fill many input buffers.
std::vector<uint8_t> Noise(size_t size) {
    std::vector<uint8_t> bytes;
    uint32_t state = 11;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes.push_back(static_cast<uint8_t>(state >> 16));
    }
    return bytes;
}

MemberSpec AesMember(uint16_t method, std::vector<uint8_t> data) {
    AesMemberSpec spec;
    spec.name = "member.bin";
    spec.data = std::move(data);
    spec.method = method;
    spec.password = Password;
    return WinZipAesMember(spec);
}

MemberSpec AesMember(uint16_t method, size_t size) { return AesMember(method, Content(size)); }

class WinZipAes : public ::testing::Test {
protected:
    void TearDown() override {
        CryptoLibraryFailEncryptUpdate(0);
    }

    uint16_t Run(Workspace& ws, const MemberSpec& m, bool withHook) {
        session_ = EngineSession{};
        session_.ciphers.memberCipher = WinZipAesCipher;
        ArchiveBuilder b;
        b.add(m);
        ws.write(b);
        if (!withHook) return ws.extract(ZIPEX_KEEP_FOLDERS, Password);
        return ws.extractWith(session_, ZIPEX_KEEP_FOLDERS, Password);
    }

    EngineSession session_ = {};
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
    EXPECT_EQ(EngineMemberOutcome().decoderFault, ToolFaultAesCodeMismatch);
    EXPECT_TRUE(listEntries(ws.out).empty());
}

// The code covers the encrypted bytes, so it would match data left encrypted: a keystream that
// libcrypto fails to make (each update makes 4096 bytes of it, one input buffer's worth) is bad
// data at once, with nothing of the data kept. Where the data go to a sink, all it was given is
// the plain data's start; where a file of the name was there, it stays as it was.
TEST_F(WinZipAes, AKeystreamThatFailsIsBadDataAndKeepsNothing) {
    struct Case {
        uint16_t method;
        size_t size;
        int failingUpdate;
        bool existing;  // a file of the name is there already
        bool sink;      // the data go to a sink instead of a file
    };
    const Case cases[] = {
        {0, 100000, 1, false, false}, {0, 100000, 3, false, false},
        {0, 100000, 3, true, false},  {0, 100000, 3, false, true},
        {0, 15, 1, true, false},      {8, 100000, 1, false, false},
        {8, 100000, 2, true, false},  {8, 100000, 2, false, true},
    };
    static std::vector<uint8_t> sunk;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.method) + " " + std::to_string(c.size) + " update " +
                     std::to_string(c.failingUpdate) + (c.existing ? " existing" : "") +
                     (c.sink ? " sink" : ""));
        Workspace ws;
        if (c.existing) writeFile(ws.out + "/member.bin", "mine");
        const MemberSpec m = AesMember(c.method, Noise(c.size));
        session_ = EngineSession{};
        session_.ciphers.memberCipher = WinZipAesCipher;
        sunk.clear();
        if (c.sink) {
            session_.output.dataOnly = true;
            session_.output.write = [](void*, const uint8_t* bytes, uint32_t count) {
                sunk.insert(sunk.end(), bytes, bytes + count);
                return true;
            };
        }
        ArchiveBuilder b;
        b.add(m);
        ws.write(b);
        CryptoLibraryFailEncryptUpdate(c.failingUpdate);
        EXPECT_EQ(ws.extractWith(session_, ZIPEX_KEEP_FOLDERS, Password), ZR_BAD_DATA);
        CryptoLibraryFailEncryptUpdate(0);
        ASSERT_FALSE(ws.recorder.reports.empty());
        EXPECT_EQ(ws.recorder.reports.back(), Report({ZN_BAD_DATA, -1}));
        EXPECT_EQ(EngineMemberOutcome().reason, MemberReason::DecoderFailed);
        EXPECT_EQ(EngineMemberOutcome().decoderFault, ToolFaultAesKeystreamFailed);
        if (c.existing) {
            EXPECT_EQ(listEntries(ws.out), std::vector<std::string>{"member.bin"});
            EXPECT_EQ(readFile(ws.out + "/member.bin"), bytesOf("mine"));
        } else {
            EXPECT_TRUE(listEntries(ws.out).empty());
        }
        EXPECT_LT(sunk.size(), m.data.size());
        EXPECT_TRUE(std::equal(sunk.begin(), sunk.end(), m.data.begin()));
    }
    // The member after the failure decrypts as any other.
    Workspace ws;
    const MemberSpec m = AesMember(8, 5000);
    EXPECT_EQ(Run(ws, m, true), ZR_OK);
    EXPECT_EQ(readFile(ws.out + "/member.bin"), m.data);
}

// A member of a method without a decoder leaves no data, whose CRC-32 is 0. A plain one whose
// stored CRC-32 is 0 too is taken for empty; an AES one is kept only when its authentication
// code has been checked, which needs its data decoded: bad data, with AE-1's stored CRC-32 of 0
// as with AE-2's, and nothing left or replaced.
TEST_F(WinZipAes, AMemberWithoutADecoderIsBadDataAndKeepsNothing) {
    for (const uint16_t method : {98, 97, 65535}) {
        for (const uint16_t version : {1, 2}) {
            for (const bool existing : {false, true}) {
                SCOPED_TRACE(std::to_string(method) + " AE-" + std::to_string(version) +
                             (existing ? " existing" : ""));
                AesMemberSpec spec;
                spec.name = "member.bin";
                spec.data = Content(300);
                spec.method = method;
                spec.compressed = Content(200);
                spec.password = Password;
                spec.version = version;
                MemberSpec m = WinZipAesMember(spec);
                m.crc = 0;
                Workspace ws;
                if (existing) writeFile(ws.out + "/member.bin", "mine");
                EXPECT_EQ(Run(ws, m, true), ZR_BAD_DATA);
                ASSERT_FALSE(ws.recorder.reports.empty());
                EXPECT_EQ(ws.recorder.reports.back(), Report({ZN_BAD_DATA, -1}));
                EXPECT_EQ(EngineMemberOutcome().reason, MemberReason::NoDecoder);
                if (existing) {
                    EXPECT_EQ(listEntries(ws.out), std::vector<std::string>{"member.bin"});
                    EXPECT_EQ(readFile(ws.out + "/member.bin"), bytesOf("mine"));
                } else {
                    EXPECT_TRUE(listEntries(ws.out).empty());
                }
            }
        }
    }
}

TEST_F(WinZipAes, TheHostStopsTheMember) {
    Workspace ws;
    ws.recorder.stopAt = [](const Report&, size_t index) { return index == 0; };
    EXPECT_EQ(Run(ws, AesMember(0, 300000), true), ZR_ABORTED);
    EXPECT_TRUE(listEntries(ws.out).empty());
}

}  // namespace
