// The words for why a member was skipped, failed or had bad data, from the engine's reason.
#ifndef ZIPEX_CLI_REASONS_H
#define ZIPEX_CLI_REASONS_H

#include <cstdint>
#include <string>

#include "tool/query.h"

// The reason as a short phrase; empty for none.
std::string ReasonText(const MemberOutcome& outcome);

// The system's own text for a failure: strerror of its errno, else of the errno nearest its
// Win32-style code.
std::string SystemErrorText(const SystemFailure& failure);

// For ZR_OPEN_FAILED: ": " and the system's text of the archive's open, when it gave one;
// otherwise empty.
std::string ArchiveOpenDetail(const ToolSession& session, uint16_t result);

#endif
