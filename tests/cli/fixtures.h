// Temporary folders, files and archives for the tool's tests, and the oracle (Info-ZIP unzip)
// that says what a correct extraction gives.
#ifndef ZIPEX_TESTS_CLI_FIXTURES_H
#define ZIPEX_TESTS_CLI_FIXTURES_H

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace fs = std::filesystem;

// Paths of the programs under test and the helpers, fixed at configure time.
extern const std::string ToolPath;
extern const std::string LegacyEncoderPath;
extern const std::string SourceDir;
extern const std::string PythonPath;
extern const std::string UnzipPath;
extern const std::string ZipPath;

// The demo archive's password.
extern const std::string DemoPassword;

// A fresh folder, removed with everything in it at the end of its scope: path() is the
// folder, file(name) a path in it.
using zipex_test::TempDir;

bool HaveProgram(const std::string& path);

bool Contains(const std::string& text, const std::string& part);

std::string ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, const std::string& content);

// Every file (content) and folder (key ending in '/', empty content) below root, by path
// relative to root with '/' separators.
using Tree = std::map<std::string, std::string>;
Tree ReadTree(const fs::path& root);

// The files' modification times below root, by relative path.
std::map<std::string, fs::file_time_type> FileTimes(const fs::path& root);

// Writes demo.zip into dir with scripts/make-samples.py and the given options (such as
// {"--stored"}), its legacy members compressed by zipex_legacy_encode; returns its path, empty
// on failure.
std::string MakeDemo(const fs::path& dir, const std::vector<std::string>& options = {});

// The demo's reduced member: unzip cannot unreduce.
extern const std::string ReducedMember;

// The oracle: extracts archive into dir with Info-ZIP unzip; only the members named, when
// some are, and never those excluded.
bool UnzipInto(const std::string& archive, const fs::path& dir, const std::string& password,
               const std::vector<std::string>& members = {},
               const std::vector<std::string>& excluded = {});

// The member names in central-directory order, as unzip lists them.
std::vector<std::string> ArchiveNames(const std::string& archive);

#endif
