/*
 * Forks a child that lowers its own file size limit, runs the caller's work and sends the
 * resulting numbers back through a pipe. The message is a 64-bit count and then that many 64-bit
 * integers, so the parent knows how much to read. The numbers are returned only if the whole
 * message arrived and the child exited with status 0.
 */
#include "size_limit.h"

#ifndef _WIN32

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace zipex_test {

namespace {

// write may take fewer bytes than asked, so the loop goes on from where it stopped.
bool WriteAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A read of 0 bytes means the child ended before sending everything, and counts as failure.
bool ReadAll(int fd, void* data, size_t size) {
    auto* p = static_cast<uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The child's whole life: the limit, the work, its numbers (a count first) into the pipe.
[[noreturn]] void RunChild(int fd, uint64_t limit,
                           const std::function<std::vector<int64_t>()>& work) {
    struct rlimit limited;
    if (getrlimit(RLIMIT_FSIZE, &limited) != 0) _exit(2);
    // Only the soft limit changes; setrlimit gets the hard limit back as it was read.
    limited.rlim_cur = limit;
    std::signal(SIGXFSZ, SIG_IGN);
    if (setrlimit(RLIMIT_FSIZE, &limited) != 0) _exit(3);
    const std::vector<int64_t> numbers = work();
    const uint64_t count = numbers.size();
    const bool sent = WriteAll(fd, &count, sizeof count) &&
                      WriteAll(fd, numbers.data(), numbers.size() * sizeof(int64_t));
    // _exit skips exit handlers and the flushing of stdio buffers that fork copied from the
    // parent.
    _exit(sent ? 0 : 4);
}

}  // namespace

std::optional<std::vector<int64_t>> RunWithFileSizeLimit(
    uint64_t limit, const std::function<std::vector<int64_t>()>& work) {
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return std::nullopt;
    }
    if (child == 0) {
        ::close(fds[0]);
        RunChild(fds[1], limit, work);
    }
    ::close(fds[1]);
    uint64_t count = 0;
    std::vector<int64_t> numbers;
    // Reading comes before waitpid: a child with more numbers than the pipe holds blocks until
    // they are read.
    bool received = ReadAll(fds[0], &count, sizeof count);
    if (received) {
        numbers.resize(count);
        received = ReadAll(fds[0], numbers.data(), count * sizeof(int64_t));
    }
    ::close(fds[0]);
    int status = 0;
    const bool exited = ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                        WEXITSTATUS(status) == 0;
    if (!received || !exited) return std::nullopt;
    return numbers;
}

}  // namespace zipex_test

#endif
