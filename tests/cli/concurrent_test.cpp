// Several zipex processes extracting into one destination at once: each makes the folders its
// members need, and a folder that another process made a moment before is a folder, not a
// failure.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/cli/fixtures.h"
#include "tests/cli/process.h"

namespace {

constexpr int Processes = 8;
constexpr int Rounds = 6;
constexpr int Chains = 24;

// Chains of folders eight deep, each ending in one file per process, and no folder members:
// every process makes every folder of every chain as it reaches its own file there.
const char* const MakeArchive = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for chain in range(int(sys.argv[2])):
        folder = "c%d/a/b/c/d/e/f/g" % chain
        for process in range(int(sys.argv[3])):
            z.writestr("%s/p%d.txt" % (folder, process), "%d %d\n" % (chain, process))
)";

TEST(ConcurrentTest, ProcessesShareTheFoldersTheyMake) {
    if (!HaveProgram(PythonPath)) GTEST_SKIP() << "needs Python for the archive";
    TempDir temp;
    const std::string archive = temp.file("chains.zip");
    const ProcessResult made = RunProcess({PythonPath, "-c", MakeArchive, archive,
                                           std::to_string(Chains), std::to_string(Processes)});
    ASSERT_EQ(made.status, 0) << made.err;

    for (int round = 0; round < Rounds; ++round) {
        const std::string destination = temp.file("out" + std::to_string(round));
        std::vector<std::unique_ptr<RunningProcess>> running;
        for (int process = 0; process < Processes; ++process) {
            const std::string pattern = "*/p" + std::to_string(process) + ".txt";
            running.push_back(std::make_unique<RunningProcess>(
                std::vector<std::string>{ToolPath, "-q", "-d", destination, archive, pattern},
                ChildSetup{}));
            ASSERT_TRUE(running.back()->Started());
        }
        for (int process = 0; process < Processes; ++process) {
            const ProcessResult done = running[process]->Finish();
            EXPECT_EQ(done.status, 0) << "round " << round << ", process " << process << ": "
                                      << done.err;
        }
        const Tree tree = ReadTree(destination);
        for (int chain = 0; chain < Chains; ++chain) {
            for (int process = 0; process < Processes; ++process) {
                const std::string name = "c" + std::to_string(chain) + "/a/b/c/d/e/f/g/p" +
                                         std::to_string(process) + ".txt";
                const auto file = tree.find(name);
                ASSERT_NE(file, tree.end()) << "round " << round << ": " << name;
                EXPECT_EQ(file->second,
                          std::to_string(chain) + " " + std::to_string(process) + "\n");
            }
        }
    }
}

}  // namespace
