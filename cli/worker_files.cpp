#include "cli/worker_files.h"

#include <sys/mman.h>

#include <atomic>
#include <cstring>
#include <new>

#include "base/sizes.h"
#include "tool/query.h"

// A slot holds a name only while its state says Published: the worker clears the state before
// it writes a new name and publishes it after, so that a worker killed while writing never
// leaves half a name that the parent would take for a file.
enum SlotState : uint32_t { Empty, Published };

struct FileSlot {
    std::atomic<uint32_t> state;
    char created[MaxPathLength + 1];
};

struct WorkerFiles {
    unsigned workers;
    FileSlot slots[1];
};

static_assert(std::atomic<uint32_t>::is_always_lock_free, "the slots are shared by processes");

namespace {

// The worker's own slot, in the worker.
FileSlot* ownSlot = nullptr;

size_t FilesBytes(unsigned workers) {
    return sizeof(WorkerFiles) + workers * sizeof(FileSlot);
}

// Into the worker's own slot, handed as the hook's self.
void Publish(void* self, const char* created) {
    FileSlot* slot = static_cast<FileSlot*>(self);
    slot->state.store(Empty);
    std::strncpy(slot->created, created, MaxPathLength);
    slot->created[MaxPathLength] = '\0';
    slot->state.store(Published);
}

}  // namespace

WorkerFiles* WorkerFilesMap(unsigned workers) {
    void* memory = mmap(nullptr, FilesBytes(workers), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    // A fresh mapping is zeroed: every slot is Empty.
    auto* files = static_cast<WorkerFiles*>(memory);
    files->workers = workers;
    return files;
}

void WorkerFilesUnmap(WorkerFiles* files) {
    if (files != nullptr) munmap(files, FilesBytes(files->workers));
}

void WorkerFilesUse(ToolSession& session, WorkerFiles* files, unsigned number) {
    if (files == nullptr || number >= files->workers) return;
    ownSlot = &files->slots[number];
    ToolSetOutputCreatedHook(session, Publish, ownSlot);
}

void WorkerFileSettled() {
    if (ownSlot != nullptr) ownSlot->state.store(Empty);
}

LostFile WorkerFileRemoveLeft(WorkerFiles* files, unsigned number) {
    if (files == nullptr || number >= files->workers) return LostFile::None;
    FileSlot& slot = files->slots[number];
    if (slot.state.load() != Published) return LostFile::None;
    slot.state.store(Empty);
    switch (ToolRemoveLeftOutput(slot.created)) {
        case ToolLeftOutput::Removed: return LostFile::Removed;
        case ToolLeftOutput::NothingThere: return LostFile::None;
        case ToolLeftOutput::NotRemoved: return LostFile::NotRemoved;
    }
    return LostFile::NotRemoved;
}
