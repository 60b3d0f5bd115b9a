// libFuzzer target: every input is written to a file as an archive and extracted with
// ZIP_Decompress (through the library's sequential scan, or, built with ZIPEX_FUZZ_CENTRAL_SCAN,
// with the tool's run through its central-directory scan) into an empty folder, folders kept, with a password, so that the directory
// scan, every decoder, decryption and the file layer all see hostile bytes. The input's length
// also decides whether the callback stops the run, and at which call, so that the abort paths
// get their share. Leaks and memory errors are caught by AddressSanitizer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

#include "api/zipex.h"
#include "base/alloc.h"
#ifdef ZIPEX_FUZZ_CENTRAL_SCAN
#include "tool/query.h"
#include "tool/session.h"
#include "tool/winzip_aes.h"
#endif

namespace {

namespace fs = std::filesystem;

const char kPassword[] = "password";

// A private folder for this process: the archive file and the destination below it.
struct Workspace {
    std::string root;
    std::string archive;
    std::string destination;
};

const Workspace& TheWorkspace() {
    static const Workspace workspace = [] {
        std::error_code ignored;
        Workspace w;
        w.root = (fs::temp_directory_path(ignored) /
                  ("zipex-fuzz-" + std::to_string(getpid())))
                     .string();
        fs::remove_all(w.root, ignored);
        fs::create_directories(w.root, ignored);
        w.archive = w.root + "/input.zip";
        w.destination = w.root + "/out";
        return w;
    }();
    return workspace;
}

void RemoveWorkspace() {
    std::error_code ignored;
    fs::remove_all(TheWorkspace().root, ignored);
}

bool WriteInput(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

// An empty destination for every input: what one input wrote must not shape the next run.
void EmptyDestination(const std::string& destination) {
    std::error_code ignored;
    fs::remove_all(destination, ignored);
    fs::create_directories(destination, ignored);
}

size_t callsSeen = 0;
size_t stopAtCall = 0;  // 0: never stop

#ifdef ZIPEX_FUZZ_CENTRAL_SCAN
// The tool's state for the fuzzer's process, set up once and used by every input.
ToolSession& FuzzSession() {
    static ToolSession session;
    return session;
}

uint16_t ToolNotify(void* /*self*/, const ToolNotice& /*notice*/) {
    ++callsSeen;
    return callsSeen == stopAtCall ? 0xFFFF : 0;
}
#else
uint16_t ZIPEX_CALL Notify(int32_t, int32_t, int32_t, const char*) {
    ++callsSeen;
    // The library is not reentrant: a call from inside the callback is refused untouched.
    if (callsSeen == 1 &&
        ZIP_Decompress(TheWorkspace().archive.c_str(), TheWorkspace().destination.c_str(),
                       nullptr, kPassword, ZIPEX_KEEP_FOLDERS) != ZR_ERROR) {
        std::abort();
    }
    return callsSeen == stopAtCall ? 0xFFFF : 0;
}
#endif

// One extraction of the workspace's archive: the library's, or the tool's.
void Extract(const Workspace& w) {
#ifdef ZIPEX_FUZZ_CENTRAL_SCAN
    ToolDecompress(FuzzSession(), w.archive.c_str(), w.destination.c_str(), kPassword,
                   ZIPEX_KEEP_FOLDERS, ToolNotify, nullptr);
#else
    ZIP_Decompress(w.archive.c_str(), w.destination.c_str(), Notify, kPassword, ZIPEX_KEEP_FOLDERS);
#endif
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TheWorkspace();
#ifdef ZIPEX_FUZZ_CENTRAL_SCAN
    // The tool's reading: the end record found from the end, the central directory, ZIP64
    // records, bytes in front, overlapping members.
    ToolSetArchiveScan(FuzzSession(), ToolArchiveScan::CentralDirectory);
    // And the tool's WinZip AES: the 0x9901 field, the sizes around the encrypted data, the
    // password verifier, the decryption and the authentication code.
    ToolUseWinZipAes(FuzzSession());
    // And its names: the Unicode path field, the backslash rule, control characters.
    ToolSetNameRules(FuzzSession(), nullptr);
#endif
    std::atexit(RemoveWorkspace);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Workspace& w = TheWorkspace();
    if (!WriteInput(w.archive, data, size)) std::abort();
    EmptyDestination(w.destination);

    callsSeen = 0;
    stopAtCall = size % 4 == 3 ? 1 + (size / 4) % 8 : 0;
    const long liveBefore = MemLiveBlocks();
    Extract(w);
    // Every block the engine takes during a call goes back before the call returns.
    if (MemLiveBlocks() != liveBefore) std::abort();
    return 0;
}
