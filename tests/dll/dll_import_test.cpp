// zipex.dll as a program linked against its import library uses it: the four functions are
// called by their C names and resolved from the DLL at load time.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "callback_log.h"
#include "tests/support/archive_builder.h"
#include "tests/support/test_files.h"

namespace zipex_dll_test {
namespace {

using namespace zipex_test;

TEST(ImportLibrary, FunctionsComeFromTheDll) {
    EXPECT_NE(GetModuleHandleA("zipex.dll"), nullptr);
    EXPECT_EQ(ZipGetVersion(), 0x410u);
    EXPECT_EQ(ZipRegister(), 0u);
    ZipUnRegister();
}

TEST(ImportLibrary, ExtractsAnArchive) {
    TempDir dir("zipex-implib");
    const std::string archive = dir.file("docs.zip");
    ArchiveBuilder builder;
    MemberSpec member;
    member.name = "docs/readme.txt";
    member.data = bytesOf("linked against libzipex.dll.a\n");
    builder.add(member);
    writeArchive(archive, builder.build());
    const std::string out = dir.file("out");

    CallbackLog::Reset();
    EXPECT_EQ(ZIP_Decompress(archive.c_str(), out.c_str(), HostCallback, "", 1), ZR_OK);
    EXPECT_EQ(readTextFile(joinPath(out, "docs/readme.txt")), "linked against libzipex.dll.a\n");
    EXPECT_EQ(CallbackLog::Values(), "0 -1");
    ASSERT_EQ(CallbackLog::Calls().size(), 2u);
    EXPECT_EQ(CallbackLog::Calls()[0].value2, 30);
    EXPECT_EQ(CallbackLog::Calls()[1].value2, -1);
}

}  // namespace
}  // namespace zipex_dll_test
