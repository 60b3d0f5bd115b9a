// File-system helpers for tests: a temporary folder that cleans up after itself, a change of
// the current folder that is undone, whole-file reads and writes, recursive listings, time
// stamps and attributes, and the legacy corpus.
//
// Paths are narrow strings passed to the system as they stand, as the library under test passes
// them: bytes on Linux, the ANSI code page on Windows. Listings use '/' between components on
// every platform; paths built with joinPath use the platform's own separator.
#ifndef ZIPEX_TESTS_SUPPORT_TEST_FILES_H
#define ZIPEX_TESTS_SUPPORT_TEST_FILES_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dos_time.h"

namespace zipex_test {

// '\\' on Windows, '/' elsewhere.
char pathSeparator();

// base + separator + relative, with the '/' of relative turned into the platform's separator.
std::string joinPath(const std::string& base, const std::string& relative);

// A new, empty folder with a unique name under the system's temporary folder. The destructor
// removes it with everything inside, read-only files and folders included.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "zipex");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder in the system's spelling, without a trailing separator.
    const std::string& path() const { return path_; }
    // joinPath(path(), relative): for the C library, std::filesystem and the system's calls.
    std::string file(const std::string& relative) const;
    // path() + '\\' + relative as it stands: the Windows spelling that the library under test
    // takes on every platform (on Linux the platform reads each backslash as a separator).
    std::string libraryPath(const std::string& relative) const;

private:
    std::string path_;
};

// Makes path the current folder, and the previous one current again when the object goes.
// A folder that cannot be entered, or left again, fails the running test; the current folder
// then stays as it was.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::string& path);
    ~CurrentFolder();
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

    bool entered() const { return entered_; }

private:
    std::string previous_;
    bool entered_ = false;
};

// The current folder in the system's spelling; empty when the system cannot say.
std::string currentFolder();

// Gives the owner every permission on path and, for a folder, on everything below it, so that
// read-only files and folders can be removed. Links are not followed where the system shows
// them as links: on Linux, not under Wine, which shows a link to a file as that file.
void makeRemovable(const std::string& path);

// Throws std::runtime_error when the file cannot be read.
std::vector<uint8_t> readFile(const std::string& path);
std::string readTextFile(const std::string& path);
// Creates missing parent folders; throws std::runtime_error on failure.
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
void writeFile(const std::string& path, const std::string& text);
// Creates the folder and its missing parents; throws std::runtime_error on failure.
void makeFolders(const std::string& path);

bool fileExists(const std::string& path);    // a regular file
bool folderExists(const std::string& path);  // a folder
// The size of a regular file as the system reports it, also while another handle writes it;
// -1 when there is none.
int64_t fileSize(const std::string& path);

// The regular files below root, at any depth, as sorted relative paths with '/'
// ("a.txt", "docs/b.txt").
std::vector<std::string> listFiles(const std::string& root);
// Files and folders below root; folders end in '/' ("docs/", "docs/b.txt").
std::vector<std::string> listEntries(const std::string& root);

// The last-modification time as local calendar time; nullopt when the file cannot be queried.
std::optional<LocalTime> fileModifiedLocal(const std::string& path);
// The read-only attribute on Windows; no write permission for the owner elsewhere.
bool isReadOnly(const std::string& path);
void setReadOnly(const std::string& path, bool readOnly);

// Special files for the tests that put them in a destination. On Windows they exist only
// under Wine, which shows Unix links and pipes to Windows programs; there they are made by the
// Unix programs ln and mkfifo, and each of these returns false on Windows proper. target is
// the link's text, with '/' between components, relative to the link's folder or absolute.
bool makeSymlink(const std::string& target, const std::string& link);
bool makeHardLink(const std::string& existing, const std::string& link);
bool makeFifo(const std::string& path);
// What the link at path says; nullopt when it is no link, or on Windows (no Unix calls there).
std::optional<std::string> linkTarget(const std::string& path);

// A file of the legacy archive corpus kept beside the project; nullopt when the corpus or the
// file is absent (tests then skip).
std::optional<std::string> corpusFile(const std::string& name);

}  // namespace zipex_test

#endif
