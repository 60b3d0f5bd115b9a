/*
 * Wraps file access and external programs in small helpers, so a test can build an input, run a
 * tool and compare plain strings and maps. Programs are started through RunProcess, and their exit
 * status becomes an empty string or false rather than an exception. The tree walkers use the
 * throwing filesystem calls, so a missing root ends the test with an exception.
 */
#include "fixtures.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "process.h"

// Initialised at run time, so a global in another source file must not read these during its own
// initialisation.
const std::string ToolPath = ZIPEX_TOOL_PATH;
const std::string LegacyEncoderPath = ZIPEX_LEGACY_ENCODE_PATH;
const std::string SourceDir = ZIPEX_SOURCE_DIR;
const std::string PythonPath = ZIPEX_PYTHON_PATH;
const std::string UnzipPath = ZIPEX_UNZIP_PATH;
const std::string ZipPath = ZIPEX_ZIP_PATH;
const std::string DemoPassword = "zipex-demo";
const std::string ReducedMember = "legacy/reduced.txt";

bool HaveProgram(const std::string& path) {
    // With an error code, exists returns false on a failed lookup instead of throwing.
    std::error_code ignored;
    return !path.empty() && fs::exists(path, ignored);
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as empty, just like an empty one.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

Tree ReadTree(const fs::path& root) {
    Tree tree;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        std::string name = fs::relative(entry.path(), root).generic_string();
        if (entry.is_directory()) {
            // The slash keeps an empty folder "docs/" distinct from an empty file "docs".
            tree[name + "/"] = "";
        } else {
            tree[name] = ReadFile(entry.path());
        }
    }
    return tree;
}

std::map<std::string, fs::file_time_type> FileTimes(const fs::path& root) {
    std::map<std::string, fs::file_time_type> times;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        times[fs::relative(entry.path(), root).generic_string()] = entry.last_write_time();
    }
    return times;
}

std::string MakeDemo(const fs::path& dir, const std::vector<std::string>& options) {
    std::vector<std::string> args = {PythonPath, SourceDir + "/scripts/make-samples.py",
                                     "--out-dir", dir.string(), "--encoder", LegacyEncoderPath};
    args.insert(args.end(), options.begin(), options.end());
    if (RunProcess(args).status != 0) return "";
    return (dir / "demo.zip").string();
}

bool UnzipInto(const std::string& archive, const fs::path& dir, const std::string& password,
               const std::vector<std::string>& members,
               const std::vector<std::string>& excluded) {
    std::vector<std::string> args = {UnzipPath, "-qq", "-P", password, archive};
    args.insert(args.end(), members.begin(), members.end());
    if (!excluded.empty()) {
        args.push_back("-x");
        args.insert(args.end(), excluded.begin(), excluded.end());
    }
    // Comes last because -x takes the names after it up to the next option: a -x b -d dir.
    args.insert(args.end(), {"-d", dir.string()});
    return RunProcess(args).status == 0;
}

std::vector<std::string> ArchiveNames(const std::string& archive) {
    // The exit status is not checked; a listing without output gives an empty vector.
    std::istringstream listing(RunProcess({UnzipPath, "-Z1", archive}).out);
    std::vector<std::string> names;
    for (std::string line; std::getline(listing, line);) names.push_back(line);
    return names;
}
