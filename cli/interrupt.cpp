#include "cli/interrupt.h"

#include <signal.h>

namespace {

// Ctrl-C, Ctrl-\, kill's default, and the terminal going away.
constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile sig_atomic_t interrupted = 0;

void OnInterrupt(int) { interrupted = 1; }

// A signal ignored when the tool starts was ignored on purpose by whoever started it: nohup
// keeps a run going after the terminal closes, and a script's background job is out of
// Ctrl-C's reach.
bool StartedIgnored(int number) {
    struct sigaction current = {};
    return sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

void InterruptInstall() {
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read returns with EINTR
    for (int number : StopSignals) {
        if (!StartedIgnored(number)) sigaction(number, &action, nullptr);
    }
    // Beyond RLIMIT_FSIZE a write then fails with EFBIG: the library reports the member as
    // not written and removes what it wrote, where the signal would kill the process and
    // leave the partial file behind.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

bool InterruptRequested() { return interrupted != 0; }
