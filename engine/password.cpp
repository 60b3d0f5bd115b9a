// The password check of an encrypted member: the password held and its room, the host's
// retries and per-member passwords, and the session's ciphers that take a member over.
#include "engine/password.h"

#include <cstring>

#include "base/alloc.h"
#include "base/progress.h"
#include "base/records.h"
#include "decoders/dispatch.h"
#include "decoders/fault.h"
#include "engine/member_output.h"
#include "engine/outcome.h"
#include "engine/output_path.h"
#include "engine/run.h"
#include "engine/scan.h"
#include "engine/session.h"
#include "platform/dir.h"
#include "platform/failure.h"
#include "platform/file.h"
#include "platform/path.h"
#include "stream/crypt.h"
#include "stream/input.h"
#include "stream/output.h"

namespace {

// Where the password in use is held, and the longest it may be: the context's buffer, or the
// tool's when it gave one.
struct PasswordRoom {
    char* buffer;
    size_t longest;
};

PasswordRoom PasswordRoomOf(const Run& run) {
    const EngineOptions& options = run.session->options;
    if (options.passwordBuffer != nullptr && options.passwordSize > 0) {
        return {options.passwordBuffer, options.passwordSize - 1};
    }
    return {zipContext.password, CryptMaxPassword};
}

}  // namespace

void SetPassword(Run& run, const char* password) {
    const PasswordRoom room = PasswordRoomOf(run);
    run.passwordTooLong = false;
    if (password == nullptr) {
        room.buffer[0] = '\0';
        return;
    }
    run.havePassword = true;
    const size_t length = std::strlen(password);
    if (length > room.longest) {
        run.passwordTooLong = true;
        room.buffer[0] = '\0';
        return;
    }
    if (password != room.buffer) std::memmove(room.buffer, password, length + 1);
}

void WipePassword(const Run& run) {
    std::memset(zipContext.password, 0, sizeof zipContext.password);
    const EngineOptions& options = run.session->options;
    if (options.passwordBuffer != nullptr) {
        std::memset(options.passwordBuffer, 0, options.passwordSize);
    }
}

namespace {

// The encryption header ends with the high byte of the member's CRC-32; a member whose CRC-32
// follows its data (a data descriptor) has the high byte of its local header's DOS time there
// instead. Only a session's own scanner lets such members through.
uint32_t PasswordCheckValue(const Run& run) {
    const bool descriptor = (ReadLE16(Header() + CD_FLAGS) & FLAG_DATA_DESCRIPTOR) != 0;
    if (descriptor && run.session->scanner.readDirectory != nullptr) {
        return static_cast<uint32_t>(run.localTime) << 16;
    }
    return StoredCrc();
}

}  // namespace

bool CipherTaken(const Run& run) { return run.cipher.checkPassword != nullptr; }

namespace {

// Bytes of the encryption header that a password check reads.
uint32_t EncryptionHeaderSize(const Run& run) {
    return CipherTaken(run) ? run.cipher.headerSize : CryptHeaderSize;
}

// Asks the session's ciphers about an encrypted member. One that takes the member over leaves the
// reader the encrypted data alone, without the traditional decryption: the compressed size
// loses the cipher's header and trailer (the cipher has made sure it holds both). Returns the
// member's outcome, ZS_OK to go on.
ZipStatus ChooseCipher(Run& run) {
    run.cipher = MemberCipher{};
    const EngineCiphers& ciphers = run.session->ciphers;
    if (ciphers.memberCipher == nullptr) return ZS_OK;
    EncryptedMember member = {};
    member.method = ReadLE16(Header() + CD_METHOD);
    member.flags = ReadLE16(Header() + CD_FLAGS);
    member.compressedSize = zipContext.currentEntry->compressedSize;
    member.localExtra = run.buffers->localExtra;
    member.localExtraLength = run.localExtraLength;
    member.centralExtra = EntryExtra(zipContext.currentEntry);
    member.centralExtraLength = zipContext.currentEntry->extraKept;
    const ZipStatus outcome = ciphers.memberCipher(ciphers.self, member, &run.cipher);
    if (outcome != ZS_OK || !CipherTaken(run)) return outcome;
    zipContext.compressedSize =
        member.compressedSize - run.cipher.headerSize - run.cipher.trailerSize;
    zipContext.flags = static_cast<uint16_t>(zipContext.flags & ~FLAG_ENCRYPTED);
    return ZS_OK;
}

}  // namespace

void EndCipher(Run& run) {
    if (CipherTaken(run) && run.cipher.end != nullptr) run.cipher.end(run.cipher.self);
    run.cipher = MemberCipher{};
}

namespace {

// The password check of an encrypted member, with its check value in crc. Returns the
// member's outcome (ZS_OK when the password fits); a failure to read the header goes into the
// run status.
ZipStatus CheckHeaderOnce(Run& run) {
    if (run.passwordTooLong) {
        ReasonNote(MemberReason::PasswordTooLong);
        return ZS_SKIPPED;
    }
    zipContext.crc = PasswordCheckValue(run);
    char* const password = PasswordRoomOf(run).buffer;
    ZipStatus status = CipherTaken(run) ? run.cipher.checkPassword(run.cipher.self, password)
                                        : CryptCheckHeader(password);
    if (status == ZS_BAD_PASSWORD) {
        ReasonNote(run.havePassword ? MemberReason::WrongPassword : MemberReason::NoPassword);
        return ZS_BAD_PASSWORD;
    }
    run.status = status;
    return ZS_OK;
}

// The host's retry types straight into the owner's password buffer, of any length it has.
bool AskPasswordIntoRoom(Run& run, int attempt) {
    const PasswordRoom room = PasswordRoomOf(run);
    std::memset(room.buffer, 0, room.longest + 1);
    const EngineHost& host = run.session->host;
    const bool answered = host.passwordRetry(host.self, MemberName(), attempt, room.buffer,
                                             room.longest + 1);
    room.buffer[room.longest] = '\0';
    if (!answered) {
        room.buffer[0] = '\0';
        run.mayRetry = false;
        return false;
    }
    SetPassword(run, room.buffer);
    run.havePassword = true;
    run.passwordTooLong = false;
    return true;
}

// One more try of the host's retry for this member. A password too long to use counts as a
// wrong one. False when the host declined: it is not asked again in this run.
bool AskPasswordRetry(Run& run, int attempt) {
    if (run.session->options.passwordBuffer != nullptr) return AskPasswordIntoRoom(run, attempt);
    char answer[256] = {};
    const EngineHost& host = run.session->host;
    const bool answered = host.passwordRetry(host.self, MemberName(), attempt, answer,
                                             sizeof answer);
    answer[sizeof answer - 1] = '\0';
    if (!answered) {
        run.mayRetry = false;
        return false;
    }
    SetPassword(run, answer);
    std::memset(answer, 0, sizeof answer);
    run.havePassword = true;
    run.passwordTooLong = false;
    return true;
}

// The check with the host's retry: the password held first (once there is one), then up to
// PasswordTries typed ones. Each try reads the encryption header afresh.
ZipStatus CheckPasswordWithRetries(Run& run) {
    int attempt = 0;
    if (!run.havePassword && run.mayRetry) AskPasswordRetry(run, ++attempt);
    for (;;) {
        ZipStatus outcome = CheckHeaderOnce(run);
        if (outcome != ZS_BAD_PASSWORD) return outcome;
        if (!run.mayRetry || attempt >= PasswordTries) return outcome;
        run.status = FileSeek(zipContext.archiveFile,
                              -static_cast<int64_t>(EncryptionHeaderSize(run)),
                              FILE_ORIGIN_CURRENT, nullptr);
        if (run.status != ZS_OK) return ZS_OK;
        if (!AskPasswordRetry(run, ++attempt)) return CheckHeaderOnce(run);
    }
}

// The password settled for the member ahead of the run, checked once.
ZipStatus CheckMemberPassword(Run& run) {
    const char* password = run.session->host.memberPassword(run.session->host.self);
    SetPassword(run, password);
    run.havePassword = password != nullptr;
    return CheckHeaderOnce(run);
}

}  // namespace

ZipStatus CheckPassword(Run& run) {
    const ZipStatus outcome = ChooseCipher(run);
    if (outcome != ZS_OK) return outcome;
    if (run.session->host.memberPassword != nullptr) return CheckMemberPassword(run);
    if (run.session->host.passwordRetry != nullptr && !run.passwordGiven) {
        return CheckPasswordWithRetries(run);
    }
    return CheckHeaderOnce(run);
}

void AuthenticateMember(Run& run) {
    if (!CipherTaken(run)) return;
    if (run.status != ZS_OK && run.status != ZS_BAD_DATA) return;
    const ZipStatus status = run.cipher.authenticate(run.cipher.self);
    if (status != ZS_OK) run.status = status;
}

uint16_t DataMethod(const Run& run) {
    return CipherTaken(run) ? run.cipher.method : ReadLE16(Header() + CD_METHOD);
}
