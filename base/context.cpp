#include "base/context.h"

// Both handles start as "no file", so that the first reset after load closes nothing.
ZipContext zipContext = [] {
    ZipContext c{};
    c.archiveFile = FileNoHandle();
    c.outputFile = FileNoHandle();
    return c;
}();
