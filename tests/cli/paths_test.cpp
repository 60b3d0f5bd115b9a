// Paths given on the command line mean the place they name. On Linux a backslash is a
// character of a file name, which the library would read as a folder separator: the tool
// refuses such an archive path or destination in every mode, before anything is made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "process.h"
#include "tests/support/archive_builder.h"

namespace {

constexpr int ExitUsage = 64;

struct PathCase {
    std::vector<std::string> args;  // run in a folder that holds x/y.zip
    int status;
    std::string refused;  // the path the message names; empty: the run works
    Tree made;            // what the run adds beside x/y.zip
};

const std::string Member = "f.txt";
const std::string Content = "the member\n";

TEST(PathTest, BackslashInAPathIsRefused) {
    zipex_test::MemberSpec member;
    member.name = Member;
    member.data = zipex_test::bytesOf(Content);
    zipex_test::ArchiveBuilder builder;
    builder.add(member);
    const std::vector<uint8_t> archive = builder.build();

    const PathCase cases[] = {
        // The archive path x\y.zip would open x/y.zip.
        {{"x\\y.zip"}, ExitUsage, "x\\y.zip", {}},
        {{"-d", "out", "x\\y.zip"}, ExitUsage, "x\\y.zip", {}},
        {{"-l", "x\\y.zip"}, ExitUsage, "x\\y.zip", {}},
        {{"-v", "x\\y.zip"}, ExitUsage, "x\\y.zip", {}},
        {{"-t", "x\\y.zip"}, ExitUsage, "x\\y.zip", {}},
        {{"-p", "x\\y.zip"}, ExitUsage, "x\\y.zip", {}},
        // The destination my\dir would be made as my\dir and filled as my/dir.
        {{"-d", "my\\dir", "x/y.zip"}, ExitUsage, "my\\dir", {}},
        {{"-j", "-d", "my\\dir", "x/y.zip"}, ExitUsage, "my\\dir", {}},
        {{"-d", "my\\", "x/y.zip"}, ExitUsage, "my\\", {}},
        // The same places spelt with slashes work.
        {{"-d", "my/dir", "x/y.zip"},
         0,
         "",
         {{"my/", ""}, {"my/dir/", ""}, {"my/dir/f.txt", Content}}},
        {{"-l", "x/y.zip"}, 0, "", {}},
    };
    int index = 0;
    for (const PathCase& c : cases) {
        std::string line;
        for (const std::string& arg : c.args) line += " " + arg;
        SCOPED_TRACE("zipex" + line);
        TempDir temp;
        const fs::path cwd = fs::path(temp.file("run" + std::to_string(index++)));
        fs::create_directories(cwd / "x");
        zipex_test::writeArchive((cwd / "x/y.zip").string(), archive);

        std::vector<std::string> args = c.args;
        args.insert(args.begin(), ToolPath);
        const ProcessResult run = RunProcess(args, cwd.string());
        EXPECT_EQ(run.status, c.status) << run.out << run.err;

        Tree made = ReadTree(cwd);
        made.erase("x/");
        made.erase("x/y.zip");
        EXPECT_EQ(made, c.made);
        if (c.refused.empty()) {
            EXPECT_EQ(run.err, "");
            continue;
        }
        EXPECT_EQ(run.out, "");
        const std::string message = "zipex: cannot use the ";
        const size_t at = run.err.find(message);
        if (at == std::string::npos) {
            ADD_FAILURE() << "no refusal on standard error: " << run.err;
            continue;
        }
        const std::string first = run.err.substr(at, run.err.find('\n', at) - at);
        EXPECT_NE(first.find(" " + c.refused + ": "), std::string::npos) << first;
        EXPECT_NE(first.find("a backslash in a path is not supported"), std::string::npos)
            << first;
    }
}

}  // namespace
