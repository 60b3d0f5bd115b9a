// The file each worker is writing, where the parent can find it: a worker that dies between
// creating a member's file and putting it in place leaves that file to nobody else, so the
// parent deletes it. A file beside an existing one (the new file that is to replace it) is
// named, never the existing file, which stays as it was.
#ifndef ZIPEX_CLI_WORKER_FILES_H
#define ZIPEX_CLI_WORKER_FILES_H

#include "cli/messages.h"
#include "tool/query.h"

struct WorkerFiles;

// Shared memory of one slot per worker, made before the workers are forked; null when it
// cannot be made (nothing is then published).
WorkerFiles* WorkerFilesMap(unsigned workers);
void WorkerFilesUnmap(WorkerFiles* files);

// In a worker: its slot is told of every output file the engine creates (null files: none).
void WorkerFilesUse(ToolSession& session, WorkerFiles* files, unsigned number);
// In a worker: the file published is in place or deleted (the member's event came, or its
// run ended).
void WorkerFileSettled();

// In the parent, for a worker that did not end as it should: deletes the file it was writing.
LostFile WorkerFileRemoveLeft(WorkerFiles* files, unsigned number);

#endif
