// A signal that asks the tool to stop (Ctrl-C, Ctrl-\, kill, a closed terminal) stops an
// extraction through the callback, so that the library deletes the member it was writing
// (and its temporary file beside an existing one) and closes the archive, instead of the
// process dying in the middle of a file.
#ifndef ZIPEX_CLI_INTERRUPT_H
#define ZIPEX_CLI_INTERRUPT_H

// Catches SIGINT, SIGTERM, SIGHUP and SIGQUIT, except one the tool was started with ignored
// (nohup, a background job of a script), and ignores SIGXFSZ, so that a write beyond the
// file-size limit fails like any other write. The handler does not restart interrupted
// reads, so a prompt waiting for input returns at once and can restore the terminal.
void InterruptInstall();

// True once one of those signals has arrived.
bool InterruptRequested();

#endif
