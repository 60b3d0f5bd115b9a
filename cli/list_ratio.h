// The Cmpr column of -v: the space a member's compression saved, as unzip prints it.
#ifndef ZIPEX_CLI_LIST_RATIO_H
#define ZIPEX_CLI_LIST_RATIO_H

#include <cstdint>
#include <string>

// The ratio of compressed to size as shown: "72%", "-33%", "0%" for an empty member. A
// member that grew by more than unzip's count of tenths of a percent can hold (a 32-bit int)
// is shown at that count's end, "-214748365%", as unzip shows the largest it can reach.
std::string ListedRatio(uint64_t size, uint64_t compressed);

#endif
