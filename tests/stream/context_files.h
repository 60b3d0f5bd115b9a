// Real files behind the context's two handles, for tests of the stream layer and the decoders:
// an archive written to disk and opened with the platform file layer, positioned where a
// member's data begin, and an output file created the way the extraction loop creates it, or
// one that refuses every write.
#ifndef ZIPEX_TESTS_STREAM_CONTEXT_FILES_H
#define ZIPEX_TESTS_STREAM_CONTEXT_FILES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/context.h"
#include "platform/file.h"
#include "tests/support/test_files.h"

namespace zipex_test {

// Deterministic bytes that are neither constant nor periodic within a buffer's length.
inline std::vector<uint8_t> patternBytes(size_t count, uint32_t seed) {
    std::vector<uint8_t> bytes(count);
    uint32_t state = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

inline std::vector<uint8_t> filledBytes(size_t count, uint8_t value) {
    return std::vector<uint8_t>(count, value);
}

inline std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The position of an open handle, or -1 when the seek fails.
inline int64_t filePosition(FileHandle handle) {
    int64_t position = -1;
    if (FileSeek(handle, 0, FILE_ORIGIN_CURRENT, &position) != ZS_OK) return -1;
    return position;
}

// bytes written to dir/name, opened for reading as zipContext.archiveFile and positioned at
// start. The destructor closes it and leaves FileNoHandle() in the context.
class ArchiveOnDisk {
public:
    ArchiveOnDisk(const TempDir& dir, const std::vector<uint8_t>& bytes, int64_t start,
                  const std::string& name = "archive.bin")
        : path_(dir.file(name)) {
        writeFile(path_, bytes);
        if (FileOpenRead(&zipContext.archiveFile, path_.c_str()) != ZS_OK) {
            ADD_FAILURE() << "cannot open " << path_;
            return;
        }
        int64_t position = -1;
        if (FileSeek(zipContext.archiveFile, start, FILE_ORIGIN_BEGIN, &position) != ZS_OK ||
            position != start) {
            ADD_FAILURE() << "cannot seek to " << start;
            return;
        }
        ok_ = true;
    }
    ~ArchiveOnDisk() {
        if (zipContext.archiveFile != FileNoHandle()) FileClose(zipContext.archiveFile);
        zipContext.archiveFile = FileNoHandle();
    }
    ArchiveOnDisk(const ArchiveOnDisk&) = delete;
    ArchiveOnDisk& operator=(const ArchiveOnDisk&) = delete;

    bool ok() const { return ok_; }
    int64_t position() const { return filePosition(zipContext.archiveFile); }

private:
    std::string path_;
    bool ok_ = false;
};

// What the file of a refusing output holds, and still holds after every write was refused.
inline constexpr char kRefusingFileText[] = "present";

// The output file a decoder is given: one it writes, or one opened for reading only, which
// refuses every write.
enum class OutputFile { Writable, RefusesWrites };

// The output as zipContext.outputFile: dir/name created with FileCreate, or with
// OutputFile::RefusesWrites dir/readonly.bin holding kRefusingFileText and opened for reading
// only. close() (or the destructor) closes it; contents() closes it first, so that every
// platform lets the test read it.
class OutputOnDisk {
public:
    OutputOnDisk(const TempDir& dir, const std::string& name = "output.bin")
        : path_(dir.file(name)) {
        create();
    }
    OutputOnDisk(const TempDir& dir, OutputFile kind)
        : path_(dir.file(kind == OutputFile::Writable ? "output.bin" : "readonly.bin")) {
        if (kind == OutputFile::Writable) {
            create();
            return;
        }
        writeFile(path_, std::string(kRefusingFileText));
        if (FileOpenRead(&zipContext.outputFile, path_.c_str()) != ZS_OK) {
            ADD_FAILURE() << "cannot open " << path_;
            return;
        }
        ok_ = true;
    }
    ~OutputOnDisk() { close(); }
    OutputOnDisk(const OutputOnDisk&) = delete;
    OutputOnDisk& operator=(const OutputOnDisk&) = delete;

    bool ok() const { return ok_; }
    const std::string& path() const { return path_; }
    // Bytes written so far: the write position of the open file.
    int64_t written() const { return filePosition(zipContext.outputFile); }
    void close() {
        if (ok_ && zipContext.outputFile != FileNoHandle()) FileClose(zipContext.outputFile);
        if (ok_) zipContext.outputFile = FileNoHandle();
        ok_ = false;
    }
    std::vector<uint8_t> contents() {
        close();
        return readFile(path_);
    }

private:
    void create() {
        if (FileCreate(&zipContext.outputFile, path_.c_str(), 0) != ZS_OK) {
            ADD_FAILURE() << "cannot create " << path_;
            return;
        }
        ok_ = true;
    }

    std::string path_;
    bool ok_ = false;
};

}  // namespace zipex_test

#endif
