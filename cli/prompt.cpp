// Reading a line from the controlling terminal, with echo or without.
#include "cli/prompt.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "cli/interrupt.h"
#include "cli/messages.h"

namespace {

enum class LineRead { Done, TooLong, Failed };

void WriteText(int tty, const char* text) {
    size_t left = strlen(text);
    while (left > 0) {
        ssize_t written = write(tty, text, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text += written;
        left -= static_cast<size_t>(written);
    }
}

// Waits until the terminal has a byte to read. Ctrl-C sets the interrupt flag; checking it
// between short waits also catches a Ctrl-C that came just before the wait began, which a
// plain blocking read would miss and then wait for ever.
bool WaitForInput(int tty) {
    for (;;) {
        if (InterruptRequested()) return false;
        pollfd ready = {tty, POLLIN, 0};
        int got = poll(&ready, 1, 100);
        if (got > 0) return true;
        if (got < 0 && errno != EINTR) return false;
    }
}

// Reads up to the end of the line. A line longer than the buffer is still read to its end,
// so that its rest does not reach a later reader of the terminal.
LineRead ReadLine(int tty, char* buffer, size_t size) {
    size_t length = 0;
    bool tooLong = false;
    for (;;) {
        char c;
        if (!WaitForInput(tty)) return LineRead::Failed;
        ssize_t got = read(tty, &c, 1);
        if (got <= 0) return LineRead::Failed;  // end of input, or interrupted (EINTR)
        if (c == '\n') break;
        if (length + 1 < size) {
            buffer[length++] = c;
        } else {
            tooLong = true;
        }
    }
    buffer[length] = '\0';
    return tooLong ? LineRead::TooLong : LineRead::Done;
}

// Turns echo off for the time of one read and always restores the terminal's settings.
LineRead ReadWithoutEcho(int tty, const char* question, char* buffer, size_t size) {
    termios saved;
    if (tcgetattr(tty, &saved) != 0) return LineRead::Failed;
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    if (tcsetattr(tty, TCSAFLUSH, &quiet) != 0) return LineRead::Failed;
    WriteText(tty, question);
    LineRead outcome = ReadLine(tty, buffer, size);
    tcsetattr(tty, TCSAFLUSH, &saved);
    WriteText(tty, "\n");  // the Enter key was not echoed either
    return outcome;
}

}  // namespace

bool PromptSecret(const char* question, char* buffer, size_t size) {
    if (size == 0) return false;
    int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return false;
    LineRead outcome = ReadWithoutEcho(tty, question, buffer, size);
    if (outcome == LineRead::TooLong) WriteText(tty, PasswordTooLongLine);
    close(tty);
    if (outcome == LineRead::Done) return true;
    memset(buffer, 0, size);
    return false;
}

bool PromptLine(const char* question, char* buffer, size_t size) {
    if (size == 0) return false;
    int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return false;
    WriteText(tty, question);
    LineRead outcome = ReadLine(tty, buffer, size);
    close(tty);
    if (outcome == LineRead::Failed) buffer[0] = '\0';
    return outcome != LineRead::Failed;
}
