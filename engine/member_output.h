// A file member's output: decoded into its new file, the session's data output, or an output
// made from its data, compared with its CRC-32, and put in place only when it turned out good.
#ifndef ZIPEX_ENGINE_MEMBER_OUTPUT_H
#define ZIPEX_ENGINE_MEMBER_OUTPUT_H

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

// A file member. Returns its outcome, ZS_OK for none.
ZipStatus HandleFile(Run& run);

#endif
