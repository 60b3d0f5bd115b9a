// Ctrl-C stops an extraction through the callback, so that the library deletes the member it
// was writing and closes the archive, instead of the process dying in the middle of a file.
#ifndef ZIPEX_CLI_INTERRUPT_H
#define ZIPEX_CLI_INTERRUPT_H

// Catches SIGINT. The handler does not restart interrupted reads, so a password prompt
// waiting for input returns at once and can restore the terminal.
void InterruptInstall();

// True once SIGINT has arrived.
bool InterruptRequested();

#endif
