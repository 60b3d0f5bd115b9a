// The default number of workers follows the CPUs the process may run on, not those the
// machine has.
#include "cli/cpu_count.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <vector>

namespace {

// The CPUs of the test's own mask, in order.
std::vector<int> AllowedCpus() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof mask, &mask) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &mask)) cpus.push_back(cpu);
    }
    return cpus;
}

bool Confine(const std::vector<int>& cpus, size_t count) {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    for (size_t i = 0; i < count && i < cpus.size(); ++i) CPU_SET(cpus[i], &mask);
    return sched_setaffinity(0, sizeof mask, &mask) == 0;
}

TEST(CpuCountTest, FollowsTheAffinityMaskAndTheCap) {
    const std::vector<int> cpus = AllowedCpus();
    ASSERT_FALSE(cpus.empty());
    EXPECT_EQ(UsableCpuCount(4096), cpus.size());
    EXPECT_EQ(UsableCpuCount(1), 1u);
    for (size_t count : {size_t{1}, size_t{2}, size_t{3}}) {
        if (count > cpus.size()) break;
        ASSERT_TRUE(Confine(cpus, count));
        EXPECT_EQ(UsableCpuCount(4096), count) << count << " CPUs allowed";
        if (count > 1) {
            EXPECT_EQ(UsableCpuCount(static_cast<unsigned>(count - 1)), count - 1);
        }
    }
    ASSERT_TRUE(Confine(cpus, cpus.size()));
    EXPECT_EQ(UsableCpuCount(4096), cpus.size());
}

}  // namespace
