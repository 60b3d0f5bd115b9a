// The tool's session: everything the tool layer keeps from its setters to its runs and from a
// scan to the queries after it, in one object, which its caller makes and hands to each of
// them. Its engine session's interfaces are handed the tool session as their self, so that
// none of it lives in the files' own globals. What stays process-wide is named where it lies:
// the methods' registration (the decoders' registry is one per process by design), the memory
// budget those methods draw from, and the crypto library, loaded once per process.
#ifndef ZIPEX_TOOL_SESSION_H
#define ZIPEX_TOOL_SESSION_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/context.h"
#include "engine/session.h"
#include "tool/query.h"

// The tool's answers to the engine's host questions, and the callback of the run in hand.
struct ToolHostAnswers {
    ToolNotify notify;
    void* notifySelf;
    ReplaceQuery replace;
    void* replaceSelf;
    PasswordRetryPrompt retry;
    void* retrySelf;
    MemberPasswordQuery memberPassword;
    void* memberPasswordSelf;
    MemberWrittenHook written;
    void* writtenSelf;
    ToolBeforeFirstWrite beforeFirstWrite;
    void* beforeFirstWriteSelf;
    OutputCreatedHook created;
    void* createdSelf;
};

// The member selection and the order the loop takes the selected members in. They are known
// by their index in directory order, so that the tool can name members it learned of from a
// listing.
struct ToolMemberOrder {
    ToolMemberFilter filter;
    void* filterSelf;
    ToolNextMemberQuery query;
    void* querySelf;
    // The selected entries of the current run's list, in directory order; made at the first ask.
    std::vector<ZipEntry*> selected;
    int64_t current = -1;
};

// Where file members' data go: the sink, or the first SpecialDataKept bytes of a member whose
// output the tool makes from them, gathered for the maker.
struct ToolMemberOutput {
    EngineSink sink;
    SpecialOutputQuery query;
    SpecialOutputMaker maker;
    void* specialSelf;  // the query's and the maker's
    uint8_t data[SpecialDataKept];
    uint32_t length;
    bool whole = true;
};

struct ToolNameRules {
    ToolNameConverter converter;
    FileTimeQuery fileTimes;
    void* fileTimesSelf;
};

// How the latest scan ended, and what it kept for the listing.
struct ToolScanAccount {
    bool directoryRead;
    MemberOutcome archiveOpen;
    // The central-directory scan notes its own refusals; set while it has run for this scan.
    bool centralScanRan;
    // Scans are accounted for once the tool chose its scan.
    bool scanChosen;
    ToolScanProblem problem = ToolScanProblem::None;
    uint64_t problemValue;
    std::string comment;  // the archive comment behind the end record
};

// The central-directory scan's verdicts on the members' places, kept for the scans that follow
// (see ToolReuseMemberPlaces).
struct ToolKeptPlace {
    uint64_t offset;
    uint64_t compressedSize;
    uint8_t misplaced;
};
struct ToolKeptPlaces {
    bool reuse = false;
    int64_t start = -1;  // of the directory whose verdicts are kept; -1 for none
    int64_t end = -1;
    ToolKeptPlace* places = nullptr;
    size_t count = 0;
};

// The member the session's engine interfaces were last called about, as they saw it: its entry
// (null outside a member and after a run) and why it ended as it did, kept after the run.
struct ToolCurrentMember {
    const ZipEntry* entry;
    MemberOutcome outcome;
};

struct ToolSession {
    ToolSession();
    ToolSession(const ToolSession&) = delete;
    ToolSession& operator=(const ToolSession&) = delete;

    EngineSession engine;
    ToolHostAnswers host = {};
    ToolMemberOrder order = {};
    ToolMemberOutput output = {};
    ToolNameRules names = {};
    ToolScanAccount scan = {};
    ToolKeptPlaces kept = {};
    ToolCurrentMember member = {};
};

// The tool session that an engine interface was handed as its self.
inline ToolSession& ToolSessionOf(void* self) { return *static_cast<ToolSession*>(self); }

// Called by every engine interface of the session about a member, before it answers: notes the
// member in hand and its outcome so far in the session's current member.
void ToolSeeMember(ToolSession& session);
// At the end of a run or a listing: no member is in hand; the last outcome stays.
void ToolSeeNoMember(ToolSession& session);

// The session of an engine interface's self, its current member seen.
inline ToolSession& ToolSessionSeeing(void* self) {
    ToolSession& session = ToolSessionOf(self);
    ToolSeeMember(session);
    return session;
}

#endif
