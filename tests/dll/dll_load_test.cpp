// zipex.dll as a host program meets it: loaded at run time with LoadLibraryA, its four
// functions found by their decorated __stdcall names, an archive extracted through a __stdcall
// callback.
#include <gtest/gtest.h>

#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

#include "callback_log.h"
#include "tests/support/archive_builder.h"
#include "tests/support/test_files.h"

namespace zipex_dll_test {
namespace {

using namespace zipex_test;

using DecompressProc = uint16_t(__stdcall*)(const char*, const char*, ZipNotifyProc, const char*,
                                            uint32_t);
using GetVersionProc = uint32_t(__stdcall*)();
using RegisterProc = uint8_t(__stdcall*)();
using UnRegisterProc = void(__stdcall*)();

const char kDllName[] = "zipex.dll";

// The library, loaded once for all tests of this program, and its four exports.
class LoadedDll : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        module = LoadLibraryA(kDllName);
        ASSERT_NE(module, nullptr) << "LoadLibraryA failed, error " << GetLastError();
        decompress = reinterpret_cast<DecompressProc>(
            reinterpret_cast<void*>(GetProcAddress(module, "_ZIP_Decompress@20")));
        getVersion = reinterpret_cast<GetVersionProc>(
            reinterpret_cast<void*>(GetProcAddress(module, "_ZipGetVersion@0")));
        registerProc = reinterpret_cast<RegisterProc>(
            reinterpret_cast<void*>(GetProcAddress(module, "_ZipRegister@0")));
        unRegister = reinterpret_cast<UnRegisterProc>(
            reinterpret_cast<void*>(GetProcAddress(module, "_ZipUnRegister@0")));
    }

    static void TearDownTestSuite() {
        if (module != nullptr) FreeLibrary(module);
        module = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(module, nullptr);
        ASSERT_NE(decompress, nullptr);
        ASSERT_NE(getVersion, nullptr);
        ASSERT_NE(registerProc, nullptr);
        ASSERT_NE(unRegister, nullptr);
    }

    static HMODULE module;
    static DecompressProc decompress;
    static GetVersionProc getVersion;
    static RegisterProc registerProc;
    static UnRegisterProc unRegister;
};

HMODULE LoadedDll::module = nullptr;
DecompressProc LoadedDll::decompress = nullptr;
GetVersionProc LoadedDll::getVersion = nullptr;
RegisterProc LoadedDll::registerProc = nullptr;
UnRegisterProc LoadedDll::unRegister = nullptr;

const char kPassword[] = "open sesame";
const size_t kBigSize = 40000;      // more than one progress countdown
const int32_t kCountdown = 32767;   // output bytes before the first progress report
const int32_t kLongestMatch = 258;  // the most bytes one deflate step produces

// Numbered lines: deflate finds matches in them, so the member is Huffman-coded literals and
// matches, not stored blocks.
std::vector<uint8_t> BigContent() {
    std::string text;
    for (int line = 0; text.size() < kBigSize; ++line) {
        std::string number = std::to_string(100000 + line).substr(1);
        text += "line " + number + ": the quick brown fox jumps over the lazy dog\r\n";
    }
    text.resize(kBigSize);
    return bytesOf(text);
}

const char kSealedText[] = "sealed and squeezed, sealed and squeezed, sealed and squeezed";

// A folder, a deflated text, a stored encrypted text, a deflated member larger than a
// countdown and a deflated encrypted text.
std::vector<uint8_t> SampleArchive() {
    ArchiveBuilder builder;
    MemberSpec folder;
    folder.name = "docs/";
    folder.externalAttributes = kDosDirectory;
    builder.add(folder);

    MemberSpec text;
    text.name = "docs/a.txt";
    text.data = bytesOf("hello from the DLL\r\n");
    text.dosDate = dosDate(2019, 3, 4);
    text.dosTime = dosTime(5, 6, 8);
    text.method = 8;
    builder.add(text);

    MemberSpec secret;
    secret.name = "secret.txt";
    secret.data = bytesOf("for the password holder");
    secret.password = kPassword;
    builder.add(secret);

    MemberSpec big;
    big.name = "big.bin";
    big.data = BigContent();
    big.method = 8;
    builder.add(big);

    MemberSpec sealed;
    sealed.name = "docs/sealed.txt";
    sealed.data = bytesOf(kSealedText);
    sealed.method = 8;
    sealed.password = kPassword;
    builder.add(sealed);
    return builder.build();
}

TEST_F(LoadedDll, ExportsOnlyTheDecoratedNames) {
    for (const char* name : {"ZIP_Decompress", "ZIP_Decompress@20", "ZipGetVersion",
                             "ZipGetVersion@0", "ZipRegister", "ZipUnRegister@0", "DllMain"}) {
        EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module, name)), nullptr) << name;
    }
}

TEST_F(LoadedDll, FixedAnswers) {
    EXPECT_EQ(getVersion(), 0x410u);
    EXPECT_EQ(registerProc(), 0u);
    unRegister();
    EXPECT_EQ(getVersion(), 0x410u);
}

TEST_F(LoadedDll, ExtractsThroughStdcallCallback) {
    TempDir dir("zipex-dll");
    const std::string archive = dir.file("sample.zip");
    writeArchive(archive, SampleArchive());
    const std::string out = dir.file("out");
    makeFolders(out);

    CallbackLog::Reset();
    EXPECT_EQ(decompress(archive.c_str(), out.c_str(), HostCallback, kPassword,
                         ZIPEX_KEEP_FOLDERS),
              ZR_OK);

    EXPECT_EQ(listEntries(out), (std::vector<std::string>{"big.bin", "docs/", "docs/a.txt",
                                                           "docs/sealed.txt", "secret.txt"}));
    EXPECT_EQ(readTextFile(joinPath(out, "docs/a.txt")), "hello from the DLL\r\n");
    EXPECT_EQ(readTextFile(joinPath(out, "secret.txt")), "for the password holder");
    EXPECT_EQ(readFile(joinPath(out, "big.bin")), BigContent());
    EXPECT_EQ(readTextFile(joinPath(out, "docs/sealed.txt")), kSealedText);
    EXPECT_EQ(fileModifiedLocal(joinPath(out, "docs/a.txt")),
              std::optional<LocalTime>(localTimeFromDos(dosDate(2019, 3, 4), dosTime(5, 6, 8))));

    for (const CallbackCall& call : CallbackLog::Calls()) {
        EXPECT_EQ(call.kind, 1);
        EXPECT_EQ(call.password, kPassword) << "the callback gets the host's own pointer";
    }
    const std::vector<MemberCalls> members = CallbackLog::Members();
    ASSERT_EQ(members.size(), 5u) << CallbackLog::Values();
    ASSERT_EQ(CallbackLog::Calls().size(), 11u) << CallbackLog::Values();
    const uint32_t sizes[] = {0, 20, 23, static_cast<uint32_t>(kBigSize),
                              static_cast<uint32_t>(sizeof kSealedText - 1)};
    const size_t progressCalls[] = {1, 1, 1, 2, 1};
    for (size_t i = 0; i < members.size(); ++i) {
        SCOPED_TRACE("member " + std::to_string(i) + ": " + CallbackLog::Values());
        EXPECT_EQ(members[i].event.value1, ZN_MEMBER_DONE);
        EXPECT_EQ(members[i].event.value2, -1);
        ASSERT_EQ(members[i].progress.size(), progressCalls[i]);
        EXPECT_EQ(members[i].progress.back().value1, 0);
        for (const CallbackCall& call : members[i].progress) {
            EXPECT_EQ(static_cast<uint32_t>(call.value2), sizes[i]);
        }
    }
    // The large member reports the bytes still to come once its first countdown has run out,
    // after the literal or match that crossed it, then its final 0.
    const int32_t remaining = members[3].progress.front().value1;
    const int32_t atCountdown = static_cast<int32_t>(kBigSize) - kCountdown;
    EXPECT_LE(remaining, atCountdown) << CallbackLog::Values();
    EXPECT_GT(remaining, atCountdown - kLongestMatch) << CallbackLog::Values();
}

// A deflated member whose stream ends halfway, before its end-of-block code.
MemberSpec CutDeflateMember(const std::string& name) {
    MemberSpec cut;
    cut.name = name;
    cut.data = BigContent();
    cut.method = 8;
    std::vector<uint8_t> stream = deflateRaw(cut.data);
    stream.resize(stream.size() / 2);
    cut.rawCompressed = stream;
    return cut;
}

// A deflated member whose stream is cut before its end-of-block code is bad data: its output is
// deleted, the next member still extracts, and the run ends with the bad member's outcome.
TEST_F(LoadedDll, CutDeflateStreamIsBadData) {
    TempDir dir("zipex-dll");
    const std::string archive = dir.file("cut.zip");
    ArchiveBuilder builder;
    builder.add(CutDeflateMember("cut.txt"));
    MemberSpec whole;
    whole.name = "whole.txt";
    whole.data = bytesOf(kSealedText);
    whole.method = 8;
    builder.add(whole);
    writeArchive(archive, builder.build());
    const std::string out = dir.file("out");
    makeFolders(out);

    CallbackLog::Reset();
    EXPECT_EQ(decompress(archive.c_str(), out.c_str(), HostCallback, nullptr, 0), ZR_BAD_DATA);
    EXPECT_EQ(CallbackLog::Values(), "0 -2 0 -1");
    EXPECT_EQ(listEntries(out), std::vector<std::string>{"whole.txt"});
    EXPECT_EQ(readTextFile(joinPath(out, "whole.txt")), kSealedText);
}

// Through the DLL: a bad member over an existing file keeps it, a good one replaces it, and a
// folder link in the destination is not entered (Wine shows a Unix link to a folder as a
// reparse point).
TEST_F(LoadedDll, ExistingFilesAndLinksInTheDestination) {
    TempDir dir("zipex-dll");
    const std::string archive = dir.file("a.zip");
    const MemberSpec cut = CutDeflateMember("docs/cut.txt");
    MemberSpec whole;
    whole.name = "docs/whole.txt";
    whole.data = bytesOf(kSealedText);
    MemberSpec through;
    through.name = "linked/x.txt";
    through.data = bytesOf(kSealedText);
    ArchiveBuilder builder;
    builder.add(cut).add(whole).add(through);
    writeArchive(archive, builder.build());
    const std::string out = dir.file("out");
    writeFile(joinPath(out, "docs/cut.txt"), "kept");
    writeFile(joinPath(out, "docs/whole.txt"), "replaced");
    makeFolders(dir.file("elsewhere"));
    const bool linked = makeSymlink("../elsewhere", joinPath(out, "linked"));

    CallbackLog::Reset();
    EXPECT_EQ(decompress(archive.c_str(), out.c_str(), HostCallback, nullptr, ZIPEX_KEEP_FOLDERS),
              linked ? ZR_SKIPPED : ZR_OK);
    EXPECT_EQ(CallbackLog::Values(), linked ? "0 -2 0 -1 -4" : "0 -2 0 -1 0 -1");
    EXPECT_EQ(readTextFile(joinPath(out, "docs/cut.txt")), "kept");
    EXPECT_EQ(readTextFile(joinPath(out, "docs/whole.txt")), kSealedText);
    EXPECT_EQ(listFiles(joinPath(out, "docs")),
              (std::vector<std::string>{"cut.txt", "whole.txt"}));
    EXPECT_TRUE(listFiles(dir.file("elsewhere")).empty());
}

struct OptionsCase {
    uint32_t options;
    std::vector<std::string> expected;
};

void PrintTo(const OptionsCase& c, std::ostream* out) {
    *out << "options 0x" << std::hex << c.options;
}

class OptionsWord : public LoadedDll, public ::testing::WithParamInterface<OptionsCase> {};

// Only bit 0 of the options is read: set, the members' folders are recreated; clear, every
// file lands directly in the destination.
TEST_P(OptionsWord, OnlyBitZeroDecidesTheFolders) {
    TempDir dir("zipex-dll");
    const std::string archive = dir.file("sample.zip");
    writeArchive(archive, SampleArchive());
    const std::string out = dir.file("out");
    makeFolders(out);

    EXPECT_EQ(decompress(archive.c_str(), out.c_str(), nullptr, kPassword, GetParam().options),
              ZR_OK);
    EXPECT_EQ(listEntries(out), GetParam().expected);
}

const std::vector<std::string> kKept{"big.bin", "docs/", "docs/a.txt", "docs/sealed.txt",
                                     "secret.txt"};
const std::vector<std::string> kFlat{"a.txt", "big.bin", "sealed.txt", "secret.txt"};

INSTANTIATE_TEST_SUITE_P(Options, OptionsWord,
                         ::testing::Values(OptionsCase{1, kKept}, OptionsCase{0, kFlat},
                                           OptionsCase{0xFFFFFFFFu, kKept},
                                           OptionsCase{0xFFFFFFFEu, kFlat}));

// 0xFFFF to the final progress report of a member whose data were fine still stops the run:
// the member's output goes, and its end is still reported.
TEST_F(LoadedDll, CallbackStopsTheExtraction) {
    TempDir dir("zipex-dll");
    const std::string archive = dir.file("one.zip");
    ArchiveBuilder builder;
    MemberSpec member;
    member.name = "a.txt";
    member.data = bytesOf("abc");
    builder.add(member);
    member.name = "b.txt";
    builder.add(member);
    writeArchive(archive, builder.build());

    CallbackLog::Reset(1);
    EXPECT_EQ(decompress(archive.c_str(), dir.path().c_str(), HostCallback, nullptr, 1),
              ZR_ABORTED);
    EXPECT_EQ(CallbackLog::Values(), "0 -1");
    EXPECT_EQ(CallbackLog::Calls().front().password, nullptr);
    EXPECT_EQ(listFiles(dir.path()), std::vector<std::string>{"one.zip"});
}

TEST_F(LoadedDll, MissingArchiveIsNeverReported) {
    TempDir dir("zipex-dll");
    CallbackLog::Reset();
    EXPECT_EQ(decompress(dir.file("absent.zip").c_str(), dir.path().c_str(), HostCallback,
                         nullptr, 1),
              ZR_OPEN_FAILED);
    EXPECT_TRUE(CallbackLog::Calls().empty()) << CallbackLog::Values();
}

// The build hands test programs the folders they need in the form Windows spells them.
TEST(BuildDefinitions, NameFoldersThisProgramCanOpen) {
    EXPECT_TRUE(fileExists(std::string(ZIPEX_SOURCE_DIR) + "\\api\\zipex.h"))
        << ZIPEX_SOURCE_DIR;
    const bool corpusBesideSources =
        folderExists(std::string(ZIPEX_SOURCE_DIR) + "\\..\\shared\\corpus");
    EXPECT_EQ(folderExists(ZIPEX_CORPUS_DIR), corpusBesideSources) << ZIPEX_CORPUS_DIR;
}

// A legacy archive from the corpus beside the project, through the DLL: its stored member
// comes out byte for byte.
// The legacy archives of shrunk, reduced and imploded members extract through the DLL, each
// member equal to its plain file.
TEST_F(LoadedDll, ExtractsLegacyArchives) {
    const std::string corpus = ZIPEX_CORPUS_DIR;
    if (!folderExists(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    for (const char* archive : {"HWSHRINK.ZIP", "HWREDUCE.ZIP", "HWIMPODE.ZIP"}) {
        SCOPED_TRACE(archive);
        TempDir dir("zipex-dll");
        CallbackLog::Reset();
        EXPECT_EQ(decompress((corpus + "\\" + archive).c_str(), dir.path().c_str(), HostCallback,
                             nullptr, 0),
                  ZR_OK);
        for (const char* name : {"TESTDAT1.TXT", "TESTDAT2.TXT", "TESTDAT3.TXT"}) {
            EXPECT_EQ(readFile(dir.file(name)), readFile(corpus + "\\" + name)) << name;
        }
        EXPECT_EQ(CallbackLog::Members().size(), 3u) << CallbackLog::Values();
    }
}

// The callback runs synchronously on the thread that called ZIP_Decompress, also when that is
// not the thread that loaded the library.
DWORD callbackThread = 0;

uint16_t ZIPEX_CALL RecordThread(int32_t, int32_t, int32_t, const char*) {
    callbackThread = GetCurrentThreadId();
    return 0;
}

struct ThreadJob {
    DecompressProc decompress;
    std::string archive;
    std::string out;
    uint16_t result;
};

DWORD WINAPI RunExtraction(LPVOID parameter) {
    ThreadJob* job = static_cast<ThreadJob*>(parameter);
    job->result = job->decompress(job->archive.c_str(), job->out.c_str(), RecordThread, nullptr, 1);
    return 0;
}

TEST_F(LoadedDll, CallbackRunsOnTheCallingThread) {
    TempDir dir("zipex-dll");
    ThreadJob job{decompress, dir.file("sample.zip"), dir.path(), 0xFFFF};
    writeArchive(job.archive, SampleArchive());
    callbackThread = 0;

    DWORD threadId = 0;
    HANDLE thread = CreateThread(nullptr, 0, RunExtraction, &job, 0, &threadId);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
    CloseHandle(thread);

    // Without the password the encrypted member is the last one with a problem.
    EXPECT_EQ(job.result, ZR_BAD_PASSWORD);
    EXPECT_EQ(callbackThread, threadId);
    EXPECT_NE(callbackThread, GetCurrentThreadId());
}

// The entry point accepts every attach and detach: the library loads again after being freed.
TEST(DllEntryPoint, LoadsAgainAfterFree) {
    for (int round = 0; round < 2; ++round) {
        HMODULE module = LoadLibraryA(kDllName);
        ASSERT_NE(module, nullptr) << "round " << round << ", error " << GetLastError();
        EXPECT_NE(reinterpret_cast<void*>(GetProcAddress(module, "_ZipGetVersion@0")), nullptr);
        EXPECT_TRUE(FreeLibrary(module));
    }
}

}  // namespace
}  // namespace zipex_dll_test
