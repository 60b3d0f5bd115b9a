// The password check of an encrypted member: the password held and its room, the host's
// retries and per-member passwords, and the session's ciphers that take a member over.
#ifndef ZIPEX_ENGINE_PASSWORD_H
#define ZIPEX_ENGINE_PASSWORD_H

#include <cstddef>
#include <cstdint>

#include "base/context.h"
#include "base/status.h"
#include "engine/outcome.h"
#include "engine/run.h"
#include "engine/session.h"
#include "platform/dir.h"
#include "platform/failure.h"
#include "platform/path.h"

// Holds password (which may already lie in the room, typed there by the host's retry).
void SetPassword(Run& run, const char* password);

// Wipes every password buffer of the run, at its end.
void WipePassword(const Run& run);

// A cipher of the session's has taken the member over.
bool CipherTaken(const Run& run);

// The cipher's end, once per member it took over.
void EndCipher(Run& run);

// The password check of an encrypted member, through the session's cipher when one takes it
// over: the per-member password, the host's retries, or the password held. Returns the
// member's outcome (ZS_OK when the password fits); a failure to read the header goes into the
// run status.
ZipStatus CheckPassword(Run& run);

// A member a cipher took over is kept only when its trailer proves the data whole: it is
// checked after every decoding that ran to its end, good or bad, and a mismatch is the rule
// the data broke, whatever the decoder said.
void AuthenticateMember(Run& run);

// The compression method of the member's data, which a cipher may name instead of the header.
uint16_t DataMethod(const Run& run);

#endif
