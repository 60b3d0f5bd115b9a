// Drives ZIP_Decompress the way a host does and records every notification it receives.
#ifndef ZIPEX_TESTS_ENGINE_HARNESS_H
#define ZIPEX_TESTS_ENGINE_HARNESS_H

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "api/zipex.h"
#include "archive_builder.h"
#include "engine/session.h"
#include "test_files.h"

namespace zipex_test {

// One call of the host's callback.
struct Report {
    int32_t value1;
    int32_t value2;
};
bool operator==(const Report& a, const Report& b);
std::ostream& operator<<(std::ostream& out, const Report& r);

using Reports = std::vector<Report>;

// The reports of one member, as the host sees them.
Reports Done(uint32_t size);        // data done, then ZN_MEMBER_DONE
Reports BadData(uint32_t size);     // data done, then ZN_BAD_DATA
Reports FolderDone(uint32_t size);  // a folder: 0, then ZN_MEMBER_DONE
Reports Event(int32_t event);       // one event alone
Reports Concat(std::initializer_list<Reports> parts);

// Records the notifications of one call and answers 0xFFFF when stopAt says so.
class Recorder {
public:
    Reports reports;
    std::vector<const char*> passwords;    // the fourth argument of each call
    std::vector<std::string> memberNames;  // the engine's name of the member being reported
    // Called with the report and its index; true answers 0xFFFF (stop).
    std::function<bool(const Report&, size_t)> stopAt;
    // Runs inside the callback (after recording), e.g. to try a nested call.
    std::function<void()> during;

    static uint16_t ZIPEX_CALL Callback(int32_t kind, int32_t value1, int32_t value2,
                                        const char* password);
};

// What Workspace::extract calls: ZIP_Decompress, unless a test program runs another extraction
// of the same signature (the tool's, in the tool's tests).
using Decompressor = uint16_t (*)(const char* archive, const char* destination,
                                  ZipNotifyProc notify, const char* password, uint32_t options);
void UseDecompressor(Decompressor decompressor);

// A temporary folder holding an archive and an output folder "out".
class Workspace {
public:
    Workspace();
    std::string archive;  // <root>/archive.zip
    std::string out;      // <root>/out, created
    const TempDir& root() const { return root_; }
    void write(const ArchiveBuilder& builder) const;
    void write(const std::vector<uint8_t>& bytes) const;
    // Extracts archive into out through a fresh Recorder kept in `recorder`.
    uint16_t extract(uint32_t options = ZIPEX_KEEP_FOLDERS, const char* password = nullptr);
    // The same with an engine session of the test's own instead of the library's, scanned and
    // run as ZIP_Decompress runs its own; the session's host notice is the recorder's, with the
    // values fitted into 32 bits as the exports fit them.
    uint16_t extractWith(EngineSession session, uint32_t options = ZIPEX_KEEP_FOLDERS,
                         const char* password = nullptr);
    Recorder recorder;

private:
    TempDir root_;
};

// A notice's two callback values as a 32-bit host receives them from the exports.
Report HostReport(const ProgressNotice& notice);

// A GoogleTest case name made of a table row's title: letters and digits, '_' for the rest.
std::string CaseName(const char* title);

// A stored member named name with the given content.
MemberSpec Stored(const std::string& name, const std::string& content);
MemberSpec Folder(const std::string& name);
// The member with traditional encryption under password.
MemberSpec Encrypted(MemberSpec m, const std::string& password);

// True when a file at path can be opened for writing at once: nothing holds it open with
// write sharing denied.
bool WritableNow(const std::string& path);

}  // namespace zipex_test

#endif
