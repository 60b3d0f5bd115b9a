// The number of CPUs this process may run on: the tool's default number of workers.
#ifndef ZIPEX_CLI_CPU_COUNT_H
#define ZIPEX_CLI_CPU_COUNT_H

// The CPUs in the process's affinity mask (taskset, cgroup cpusets), capped at most; 1 when
// the mask cannot be read.
unsigned UsableCpuCount(unsigned most);

#endif
