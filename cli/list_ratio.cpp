// unzip's ratio in tenths of a percent, computed without overflow for any 64-bit sizes.
#include "cli/list_ratio.h"

#include <climits>

namespace {

// unzip keeps the ratio in an int of tenths of a percent.
constexpr uint64_t LargestPerMille = INT_MAX;

// numerator / denominator rounded half up, without the sum that could overflow.
uint64_t RoundedQuotient(uint64_t numerator, uint64_t denominator) {
    const uint64_t remainder = numerator % denominator;
    const bool up = remainder >= denominator - denominator / 2;
    return numerator / denominator + (up ? 1 : 0);
}

// The difference between the sizes in tenths of a percent of size, rounded; above 2000000
// bytes computed on thousandths of the size, as unzip does (it keeps the product within 32
// bits), so that its rounding is the same. Capped at LargestPerMille.
uint64_t PerMilleOf(uint64_t difference, uint64_t size) {
    uint64_t value;
    if (size > 2000000) {
        value = RoundedQuotient(difference, size / 1000);
    } else if (difference > UINT64_MAX / 1000) {
        return LargestPerMille;  // 1000 times that over at most 2000000 bytes is far above it
    } else {
        value = RoundedQuotient(1000 * difference, size);
    }
    return value < LargestPerMille ? value : LargestPerMille;
}

// The space saved in tenths of a percent; negative for a member that grew.
int64_t SavedPerMille(uint64_t size, uint64_t compressed) {
    if (size == 0) return 0;
    if (size >= compressed) return static_cast<int64_t>(PerMilleOf(size - compressed, size));
    return -static_cast<int64_t>(PerMilleOf(compressed - size, size));
}

// Tenths of a percent to whole percent, rounded away from zero at the half; a member that
// grew keeps its minus sign also when that rounds to 0 ("-0%"), as unzip shows it, but one
// that came out twice its size, -100% rounded, is shown "100%", as unzip shows that one.
std::string Percent(int64_t perMille) {
    const int64_t magnitude = ((perMille >= 0 ? perMille : -perMille) + 5) / 10;
    const bool minus = perMille < 0 && magnitude != 100;
    return (minus ? "-" : "") + std::to_string(magnitude) + "%";
}

}  // namespace

std::string ListedRatio(uint64_t size, uint64_t compressed) {
    return Percent(SavedPerMille(size, compressed));
}
