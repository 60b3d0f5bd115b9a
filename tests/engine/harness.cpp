/*
 * Runs extractions for the tests and keeps what the host's callback receives, together with the
 * expected report sequences to compare it with. Workspace::extract goes through a replaceable
 * function pointer, while extractWith scans and extracts with a caller's EngineSession. Both paths
 * end in Recorder::Callback, the second by way of RecordNotice and HostReport. The callback finds
 * its Recorder through one file-wide pointer that is set just for the length of a run, so
 * workspaces must run one at a time.
 */
#include "harness.h"

#include <algorithm>
#include <cctype>

#include "api/result.h"
#include "base/context.h"
#include "base/records.h"
#include "engine/context.h"
#include "engine/extract.h"
#include "engine/scan.h"
#ifdef _WIN32
#include "platform/win32/win32.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zipex_test {

bool operator==(const Report& a, const Report& b) {
    return a.value1 == b.value1 && a.value2 == b.value2;
}

std::ostream& operator<<(std::ostream& out, const Report& r) {
    return out << "(" << r.value1 << ", " << r.value2 << ")";
}

// The cast matches HostReport's: a size of 0xFFFFFFFF is expected as -1.
Reports Done(uint32_t size) { return {{0, static_cast<int32_t>(size)}, {ZN_MEMBER_DONE, -1}}; }
Reports BadData(uint32_t size) { return {{0, static_cast<int32_t>(size)}, {ZN_BAD_DATA, -1}}; }
Reports FolderDone(uint32_t size) { return Done(size); }
Reports Event(int32_t event) { return {{event, -1}}; }

Reports Concat(std::initializer_list<Reports> parts) {
    Reports all;
    for (const Reports& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

namespace {
// The callback's signature has no slot for a context pointer, so the run's recorder is parked
// here; while it is null, Callback records nothing and returns 0.
Recorder* activeRecorder = nullptr;

uint16_t CallDecompress(const char* archive, const char* destination, ZipNotifyProc notify,
                        const char* password, uint32_t options) {
    return ZIP_Decompress(archive, destination, notify, password, options);
}

// Handed out by reference so that UseDecompressor changes each later Workspace::extract;
// extractWith does not consult it.
Decompressor& TheDecompressor() {
    static Decompressor decompressor = CallDecompress;
    return decompressor;
}
}  // namespace

void UseDecompressor(Decompressor decompressor) { TheDecompressor() = decompressor; }

// An event always has -1 as its second value. Progress is capped before the casts: 5 GB remaining
// of 5 GB becomes (-5, -1), so a large remainder never turns into -4 to -1.
Report HostReport(const ProgressNotice& notice) {
    if (notice.event != MemberEvent::None) return {static_cast<int32_t>(notice.event), -1};
    constexpr uint64_t LargestProgressValue = 0xFFFFFFFBu;
    constexpr uint64_t LargestSize = 0xFFFFFFFFu;
    const uint64_t remaining = notice.remaining < LargestProgressValue ? notice.remaining
                                                                       : LargestProgressValue;
    const uint64_t size = notice.size < LargestSize ? notice.size : LargestSize;
    return {static_cast<int32_t>(static_cast<uint32_t>(remaining)),
            static_cast<int32_t>(static_cast<uint32_t>(size))};
}

namespace {
// The recorder's callback behind an engine session's notice; self is the run's password.
uint32_t RecordNotice(void* self, const ProgressNotice& notice) {
    const Report report = HostReport(notice);
    return Recorder::Callback(1, report.value1, report.value2, static_cast<const char*>(self));
}
}  // namespace

uint16_t ZIPEX_CALL Recorder::Callback(int32_t kind, int32_t value1, int32_t value2,
                                       const char* password) {
    Recorder* self = activeRecorder;
    if (self == nullptr || kind != 1) return 0;
    Report report{value1, value2};
    self->reports.push_back(report);
    // Only the pointer is kept, so a test can check its identity; reading the text needs the
    // caller's string to be still alive.
    self->passwords.push_back(password);
    // The engine's copy of the member's name, as the loop holds it during the report.
    const char* name = zipContext.currentHeader == nullptr
                           ? nullptr
                           : reinterpret_cast<const char*>(zipContext.currentHeader +
                                                           CENTRAL_HEADER_SIZE);
    self->memberNames.push_back(name == nullptr ? std::string("<none>") : std::string(name));
    if (self->during) self->during();
    // The index is that of the report just pushed, 0 for the first.
    if (self->stopAt && self->stopAt(report, self->reports.size() - 1)) return 0xFFFF;
    return 0;
}

// root_ is declared after archive and out and so is constructed after them; the paths can be set
// only in the body, once root_ exists.
Workspace::Workspace() : root_("zipex-engine") {
    archive = root_.file("archive.zip");
    out = root_.file("out");
    makeFolders(out);
}

void Workspace::write(const ArchiveBuilder& builder) const { writeArchive(archive, builder.build()); }
void Workspace::write(const std::vector<uint8_t>& bytes) const { writeArchive(archive, bytes); }

uint16_t Workspace::extract(uint32_t options, const char* password) {
    // The records start empty for each run, but stopAt and during stay as the test set them.
    recorder.reports.clear();
    recorder.passwords.clear();
    recorder.memberNames.clear();
    activeRecorder = &recorder;
    uint16_t result =
        TheDecompressor()(archive.c_str(), out.c_str(), &Recorder::Callback, password, options);
    activeRecorder = nullptr;
    return result;
}

uint16_t Workspace::extractWith(EngineSession session, uint32_t options, const char* password) {
    recorder.reports.clear();
    recorder.passwords.clear();
    recorder.memberNames.clear();
    activeRecorder = &recorder;
    // The session is a by-value copy, so the caller's own notice and self are untouched.
    session.host.notice = RecordNotice;
    session.host.self = const_cast<char*>(password);
    ZipStatus status = ScanArchive(session, archive.c_str(), nullptr);
    // A failed scan skips extraction and its status becomes the result; the context is reset
    // either way.
    if (status == ZS_OK) status = ExtractAll(session, out.c_str(), password, MakeOptions(options));
    ContextReset();
    activeRecorder = nullptr;
    return StatusToResult(status);
}

std::string CaseName(const char* title) {
    std::string name;
    // Different titles can give one name, as "a/b" and "a:b" both give "a_b", so a table with such
    // titles must add an index. The unsigned cast keeps bytes from 0x80 up within isalnum's
    // domain.
    for (const char* p = title; *p != '\0'; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

MemberSpec Stored(const std::string& name, const std::string& content) {
    MemberSpec m;
    m.name = name;
    m.data = bytesOf(content);
    return m;
}

MemberSpec Folder(const std::string& name) {
    MemberSpec m;
    m.name = name;
    m.externalAttributes = kDosDirectory;
    return m;
}

// Works on a copy, so the caller can still add the plain member too.
MemberSpec Encrypted(MemberSpec m, const std::string& password) {
    m.password = password;
    return m;
}

bool WritableNow(const std::string& path) {
#ifdef _WIN32
    // Sharing is granted in full here, so a refusal can come from another handle that denies
    // writing; OPEN_EXISTING makes a missing file false instead of creating it.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
#else
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
#endif
}

}  // namespace zipex_test
