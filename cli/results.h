// The result codes of an extraction, which are also the tool's exit statuses. Their words
// (ResultMeaning) are with the tool's other texts in messages.h.
#ifndef ZIPEX_CLI_RESULTS_H
#define ZIPEX_CLI_RESULTS_H

#include <cstdint>

// Every result a run returns (the library's codes), in ascending order.
extern const uint16_t ResultCodes[13];

#endif
