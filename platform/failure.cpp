/*
 * Judges failures and path kinds already taken, without asking the system again.
 */
#include "platform/failure.h"

bool SystemFailureIsLinkOnTheWay(const SystemFailure& failure) {
    return failure.kind == SystemFailureKind::LinkOnTheWay;
}

bool PathKindIsSpecial(PathKind kind) {
    // ReadOnlyFile is not special.
    return kind == PathKind::Link || kind == PathKind::FolderLink || kind == PathKind::Device;
}
