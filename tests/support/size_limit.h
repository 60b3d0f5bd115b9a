// A child process whose files may not grow past a chosen size: a write that would cross the
// limit stops short there, as it does on a full disk, and the next one fails. The limit
// (RLIMIT_FSIZE, with SIGXFSZ ignored so that the write fails instead of killing the process)
// binds the whole process, so it is set only in a forked child, and the rest of a suite is
// unaffected. POSIX only.
#ifndef ZIPEX_TESTS_SUPPORT_SIZE_LIMIT_H
#define ZIPEX_TESTS_SUPPORT_SIZE_LIMIT_H

#ifndef _WIN32

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace zipex_test {

// Runs work in a forked child under a file size limit of limit bytes and returns the numbers
// it produced, handed back through a pipe; nullopt when the child could not be run or did
// not finish normally. work runs only in the child, which ends with _exit: it must not use
// GoogleTest's assertions, whose failures would be lost there.
std::optional<std::vector<int64_t>> RunWithFileSizeLimit(
    uint64_t limit, const std::function<std::vector<int64_t>()>& work);

}  // namespace zipex_test

#endif
#endif
