// Archives made by real tools extract as Info-ZIP unzip extracts them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "tools.h"

using namespace zipex_test;

namespace {

// A small tree with folders, an empty file, text and binary content.
void MakeTree(const std::string& root) {
    writeFile(joinPath(root, "readme.txt"), std::string("zipex interoperability\n"));
    writeFile(joinPath(root, "empty.txt"), std::string());
    std::vector<uint8_t> binary(70000);
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    writeFile(joinPath(root, "docs/data.bin"), binary);
    writeFile(joinPath(root, "docs/sub/deep.txt"), std::string(5000, 'd'));
    makeFolders(joinPath(root, "docs/emptyfolder"));
}

// Every regular file below a and b, with equal bytes.
void ExpectSameTree(const std::string& a, const std::string& b) {
    std::vector<std::string> files = listFiles(a);
    ASSERT_EQ(files, listFiles(b));
    for (const std::string& f : files) EXPECT_EQ(readFile(joinPath(a, f)), readFile(joinPath(b, f))) << f;
}

class InfoZip : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveTool("zip") || !haveTool("unzip")) GTEST_SKIP() << "Info-ZIP zip/unzip not available";
        source = tmp.file("src");
        MakeTree(source);
        // An even second: DOS times keep seconds in steps of two, while unzip restores the
        // one-second time of zip's extended time stamp.
        ASSERT_EQ(runCommand("find " + shellQuote(source) +
                             " -exec touch -d '2020-02-29 13:14:16' {} +"),
                  0);
    }
    TempDir tmp{"zipex-interop"};
    std::string source;
};

TEST_F(InfoZip, StoredTreeMatchesUnzip) {
    std::string archive = *makeZipArchive(source, {"-0", "-r"}, tmp.file("tree.zip"));
    std::string ours = tmp.file("ours"), theirs = tmp.file("theirs");
    makeFolders(ours);
    ASSERT_EQ(runCommand("unzip -q " + shellQuote(archive) + " -d " + shellQuote(theirs)), 0);

    Recorder recorder;
    ASSERT_EQ(ZIP_Decompress(archive.c_str(), ours.c_str(), nullptr, nullptr, ZIPEX_KEEP_FOLDERS), ZR_OK);
    ExpectSameTree(theirs, ours);
    EXPECT_EQ(listEntries(theirs), listEntries(ours));  // the empty folder too
    // zip stores the files' times; both extractions restore them (DOS times have 2 s steps).
    for (const std::string& f : listFiles(ours))
        EXPECT_EQ(fileModifiedLocal(joinPath(ours, f)), fileModifiedLocal(joinPath(theirs, f))) << f;
}

TEST_F(InfoZip, StoredFlatExtraction) {
    std::string archive = *makeZipArchive(source, {"-0", "-r"}, tmp.file("tree.zip"));
    std::string ours = tmp.file("ours"), theirs = tmp.file("theirs");
    makeFolders(ours);
    ASSERT_EQ(runCommand("unzip -q -j " + shellQuote(archive) + " -d " + shellQuote(theirs)), 0);
    ASSERT_EQ(ZIP_Decompress(archive.c_str(), ours.c_str(), nullptr, nullptr, 0), ZR_OK);
    ExpectSameTree(theirs, ours);
}

// zip -P writes a data descriptor behind every encrypted member; the directory walk, which
// reads the records back to back, cannot pass it and refuses the archive as a whole.
TEST_F(InfoZip, EncryptedArchiveWithDataDescriptorsIsRefused) {
    std::string archive = *makeZipArchive(source, {"-0", "-r", "-P", "pw"}, tmp.file("enc.zip"));
    std::string ours = tmp.file("ours");
    makeFolders(ours);
    Workspace ws;
    EXPECT_EQ(ZIP_Decompress(archive.c_str(), ours.c_str(), nullptr, "pw", ZIPEX_KEEP_FOLDERS),
              ZR_BAD_ARCHIVE);
    EXPECT_TRUE(listEntries(ours).empty());
}

// 7-Zip writes traditional encryption without data descriptors.
TEST(SevenZip, EncryptedStoredMembers) {
    if (!haveTool("7zz")) GTEST_SKIP() << "7-Zip not available";
    TempDir tmp("zipex-7z");
    std::string source = tmp.file("src");
    MakeTree(source);
    std::string archive = tmp.file("enc.zip");
    ASSERT_EQ(runCommand("cd " + shellQuote(source) + " && 7zz a -bd -tzip -mx=0 -mem=ZipCrypto -pSecret9 " +
                         shellQuote(archive) + " . >/dev/null"),
              0);
    std::string ours = tmp.file("ours");
    makeFolders(ours);
    ASSERT_EQ(ZIP_Decompress(archive.c_str(), ours.c_str(), nullptr, "Secret9", ZIPEX_KEEP_FOLDERS), ZR_OK);
    ExpectSameTree(source, ours);

    // 7-Zip draws each encryption header at random, so a wrong password passes a member's
    // one-byte check once in 256: that member decodes to noise and is bad data. Either way
    // nothing is written.
    std::string wrong = tmp.file("wrong");
    makeFolders(wrong);
    const uint16_t result =
        ZIP_Decompress(archive.c_str(), wrong.c_str(), nullptr, "secret9", ZIPEX_KEEP_FOLDERS);
    EXPECT_TRUE(result == ZR_BAD_PASSWORD || result == ZR_BAD_DATA) << result;
    EXPECT_TRUE(listFiles(wrong).empty());
}

TEST(PythonZipfile, StoredMembersWithFolders) {
    if (!haveTool("python3")) GTEST_SKIP() << "python3 not available";
    TempDir tmp("zipex-py");
    std::string source = tmp.file("src");
    MakeTree(source);
    std::string archive = tmp.file("py.zip");
    std::string script =
        "import os,sys,zipfile\n"
        "src,dst=sys.argv[1],sys.argv[2]\n"
        "with zipfile.ZipFile(dst,'w',zipfile.ZIP_STORED) as z:\n"
        "  for d,dirs,files in sorted(os.walk(src)):\n"
        "    for n in sorted(dirs)+sorted(files):\n"
        "      p=os.path.join(d,n); z.write(p,os.path.relpath(p,src))\n";
    writeFile(tmp.file("mk.py"), script);
    ASSERT_EQ(runCommand("python3 " + shellQuote(tmp.file("mk.py")) + " " + shellQuote(source) + " " +
                         shellQuote(archive)),
              0);
    std::string ours = tmp.file("ours");
    makeFolders(ours);
    ASSERT_EQ(ZIP_Decompress(archive.c_str(), ours.c_str(), nullptr, nullptr, ZIPEX_KEEP_FOLDERS), ZR_OK);
    ExpectSameTree(source, ours);
    EXPECT_EQ(listEntries(source), listEntries(ours));
}

// Folder entries with external attributes 0, as Python's ZipInfo('x/') and Java's jar tool
// write them: the name's final slash makes them folders, and the archive extracts cleanly.
TEST(FolderEntriesWithoutTheFolderBit, PythonZipInfoAndJar) {
    struct Maker {
        const char* tool;
        const char* command;  // run in a folder holding tree/; makes a.zip
    };
    const Maker makers[] = {
        {"python3",
         "python3 -c \"import zipfile\n"
         "with zipfile.ZipFile('a.zip','w') as z:\n"
         "  z.writestr(zipfile.ZipInfo('docs/'),b'')\n"
         "  z.writestr(zipfile.ZipInfo('docs/empty/'),b'')\n"
         "  z.writestr('docs/a.txt','first')\""},
        {"jar", "cd tree && jar cf0M ../a.zip docs"},  // stored: no data descriptors
    };
    for (const Maker& maker : makers) {
        SCOPED_TRACE(maker.tool);
        if (!haveTool(maker.tool)) continue;
        TempDir tmp("zipex-folders");
        writeFile(tmp.file("tree/docs/a.txt"), "first");
        makeFolders(tmp.file("tree/docs/empty"));
        ASSERT_EQ(runCommand("cd " + shellQuote(tmp.path()) + " && " + maker.command), 0);
        const std::string out = tmp.file("out");
        makeFolders(out);
        EXPECT_EQ(ZIP_Decompress(tmp.file("a.zip").c_str(), out.c_str(), nullptr, nullptr,
                                 ZIPEX_KEEP_FOLDERS),
                  ZR_OK);
        EXPECT_EQ(listEntries(out),
                  (std::vector<std::string>{"docs/", "docs/a.txt", "docs/empty/"}));
        EXPECT_EQ(readTextFile(joinPath(out, "docs/a.txt")), "first");
    }
}

// The legacy archive of reduced members holds one stored member; it extracts byte for byte.
TEST(LegacyCorpus, StoredMemberOfTheReducedArchive) {
    std::optional<std::string> archive = corpusFile("HWREDUCE.ZIP");
    std::optional<std::string> plain = corpusFile("TESTDAT2.TXT");
    if (!archive || !plain) GTEST_SKIP() << "legacy corpus not present";
    TempDir out("zipex-corpus");
    ZIP_Decompress(archive->c_str(), out.path().c_str(), nullptr, nullptr, 0);
    EXPECT_EQ(readFile(joinPath(out.path(), "TESTDAT2.TXT")), readFile(*plain));
}

}  // namespace
