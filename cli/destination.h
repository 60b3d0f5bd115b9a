// The destination folder named with -d.
#ifndef ZIPEX_CLI_DESTINATION_H
#define ZIPEX_CLI_DESTINATION_H

// Creates the folder and its missing parents; an existing folder is fine. On failure
// prints why to standard error and returns false with errno the system's reason.
bool DestinationPrepare(const char* directory);

#endif
