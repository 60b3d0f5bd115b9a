// The affinity mask, not the CPUs the machine has: a process confined to a few of them runs no
// faster with a worker per CPU of the machine.
#include "cli/cpu_count.h"

#include <sched.h>

#include <vector>

unsigned UsableCpuCount(unsigned most) {
    // A fixed cpu_set_t holds 1024 CPUs; a machine with more needs a larger mask.
    for (size_t cpus = CPU_SETSIZE; cpus <= 64 * 1024; cpus *= 4) {
        const size_t bytes = CPU_ALLOC_SIZE(cpus);
        std::vector<unsigned char> storage(bytes);
        cpu_set_t* mask = reinterpret_cast<cpu_set_t*>(storage.data());
        if (sched_getaffinity(0, bytes, mask) != 0) continue;
        const int count = CPU_COUNT_S(bytes, mask);
        if (count < 1) return 1;
        return static_cast<unsigned>(count) < most ? static_cast<unsigned>(count) : most;
    }
    return 1;
}
