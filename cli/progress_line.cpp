// The progress line: what the run has done (the selected members' sizes from the directory,
// the members ended, the current one's progress), the terminal's width, and the line built
// to exactly that width less one column, so that the cursor never reaches the last column,
// where a terminal would wrap on the next character.
#include "cli/progress_line.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/display_escape.h"
#include "cli/text_width.h"
#include "tool/query.h"

namespace {

constexpr int FallbackColumns = 80;  // a terminal that does not tell its size
constexpr int64_t RedrawNanoseconds = 100000000;  // at most ten redraws a second
constexpr double SpeedAfterSeconds = 0.25;        // before that the speed means little
constexpr int BarMinimum = 10;                    // brackets included
constexpr int NameMinimum = 8;
constexpr size_t NoMember = static_cast<size_t>(-1);

struct SelectedMember {
    std::string name;  // as the engine keeps it
    uint64_t size;
};

struct LineState {
    bool active = false;
    std::vector<SelectedMember> members;
    uint64_t total = 0;
    size_t next = 0;               // the first member not ended yet
    size_t current = NoMember;     // the member the progress is about
    uint64_t ended = 0;            // bytes of the members ended
    uint64_t currentDone = 0;      // bytes of the current member done
    std::string shownName;         // the current member's name as printed
    int columns = FallbackColumns;
    int drawn = 0;                 // columns of the line now on the screen, 0 when none
    int64_t started = 0;
    int64_t lastDraw = 0;
    bool everDrawn = false;
};

LineState line;

// Set by SIGWINCH; the next redraw reads the new width. Nothing else is safe in a handler.
volatile sig_atomic_t resized = 0;

void OnResize(int) { resized = 1; }

// SA_RESTART: a resize must not fail a read of the terminal or a write of the output.
void WatchResize() {
    struct sigaction action = {};
    action.sa_handler = OnResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
}

int TerminalColumns() {
    winsize size = {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return FallbackColumns;
    return size.ws_col;
}

int64_t Now() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void Collect(void* self, const ToolListedMember& member) {
    auto* members = static_cast<std::vector<SelectedMember>*>(self);
    members->push_back({member.name, member.size});
}

// ---- The figures -------------------------------------------------------------------------

uint64_t Done() {
    const uint64_t done = line.ended + line.currentDone;
    return done < line.total ? done : line.total;
}

// Bytes in 1024-based units: "999B", "3.4K", "45M", "1.2G".
std::string Bytes(uint64_t bytes) {
    static const char Units[] = "KMGTPE";
    if (bytes < 1024) return std::to_string(bytes) + "B";
    double value = static_cast<double>(bytes) / 1024;
    size_t unit = 0;
    while (value >= 1023.5 && unit + 1 < sizeof Units - 1) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    snprintf(text, sizeof text, value < 9.95 ? "%.1f%c" : "%.0f%c", value, Units[unit]);
    return text;
}

// Bytes a second over the whole run so far, 0 while it is too early to say.
double Speed(int64_t now) {
    const double seconds = static_cast<double>(now - line.started) / 1e9;
    if (seconds < SpeedAfterSeconds) return 0;
    return static_cast<double>(Done()) / seconds;
}

// Right-aligned in width columns, so that the bar keeps its length while the figures grow.
std::string Padded(const std::string& text, size_t width) {
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

std::string SpeedText(double speed) {
    constexpr size_t Widest = 5;  // "1023K"
    return Padded(speed <= 0 ? "--" : Bytes(static_cast<uint64_t>(speed)), Widest) + "/s";
}

std::string DoneOfTotal() {
    const std::string total = Bytes(line.total);
    return Padded(Bytes(Done()), total.size()) + "/" + total;
}

// m:ss (as wide as "--:--"), or h:mm:ss from an hour on; unknown while there is no speed or
// beyond 99 hours.
std::string TimeLeftText(double speed) {
    const uint64_t left = line.total - Done();
    if (left == 0) return "ETA  0:00";
    if (speed <= 0) return "ETA --:--";
    const double seconds = static_cast<double>(left) / speed + 0.5;
    if (seconds >= 99.0 * 3600) return "ETA --:--";
    const unsigned whole = static_cast<unsigned>(seconds);
    char text[32];
    if (whole >= 3600) {
        snprintf(text, sizeof text, "ETA %u:%02u:%02u", whole / 3600, whole / 60 % 60, whole % 60);
    } else {
        snprintf(text, sizeof text, "ETA %2u:%02u", whole / 60, whole % 60);
    }
    return text;
}

std::string PercentText() {
    const unsigned percent =
        line.total == 0 ? 100u : static_cast<unsigned>(Done() * 100 / line.total);
    char text[8];
    snprintf(text, sizeof text, "%3u%%", percent);
    return text;
}

// ---- The line ----------------------------------------------------------------------------

// What the line shows besides the name and the bar, most wanted first: the percentage, the
// bytes, the speed, the time left. A narrow terminal loses them from the end.
std::vector<std::string> Figures(int64_t now) {
    const double speed = Speed(now);
    return {PercentText(), DoneOfTotal(), SpeedText(speed), TimeLeftText(speed)};
}

std::string Joined(const std::vector<std::string>& figures, size_t count) {
    std::string joined;
    for (size_t i = 0; i < count; ++i) joined += (i == 0 ? "" : " ") + figures[i];
    return joined;
}

std::string Bar(int width) {
    const int inner = width - 2;
    const double part = line.total == 0 ? 1.0 : static_cast<double>(Done()) / line.total;
    const int filled = static_cast<int>(part * inner);
    return "[" + std::string(filled, '#') + std::string(inner - filled, '.') + "]";
}

// The name cut (at its start) or padded to exactly columns.
std::string NameIn(int columns) {
    int used = 0;
    std::string name = TextTailInColumns(line.shownName, columns, &used);
    return name + std::string(columns - used, ' ');
}

// "name [####....]  45% 12M/45M 3.4M/s ETA 0:12", exactly `room` columns. The name takes up
// to half of what the figures leave, the bar the rest; when the bar does not fit beside the
// percentage, the name and the percentage share the line; narrower still, the percentage alone.
std::string BuildLine(int room, int64_t now) {
    const std::vector<std::string> figures = Figures(now);
    const int nameColumns = TextColumns(line.shownName);
    const int nameMinimum = nameColumns < NameMinimum ? nameColumns : NameMinimum;
    for (size_t count = figures.size(); count >= 1; --count) {
        const std::string shown = Joined(figures, count);
        const int rest = room - static_cast<int>(shown.size()) - 1;
        if (rest < nameMinimum + 1 + BarMinimum) continue;
        const int half = (rest - 1) / 2;
        int name = nameColumns < half ? nameColumns : half;
        if (name < nameMinimum) name = nameMinimum;
        return NameIn(name) + " " + Bar(rest - name - 1) + " " + shown;
    }
    const int percent = static_cast<int>(figures[0].size());
    if (room >= percent + 2) return NameIn(room - percent - 1) + " " + figures[0];
    if (room >= percent) return std::string(room - percent, ' ') + figures[0];
    return std::string(room > 0 ? room : 0, ' ');
}

void Write(const std::string& text) {
    fputs(text.c_str(), stdout);
    fflush(stdout);
}

// Draws the line over what is there: always when forced or when the width changed, else at
// most every RedrawNanoseconds.
void Draw(bool force) {
    if (!line.active) return;
    if (resized != 0) {
        resized = 0;
        line.columns = TerminalColumns();
        force = true;
    }
    const int64_t now = Now();
    if (!force && line.everDrawn && now - line.lastDraw < RedrawNanoseconds) return;
    const int room = line.columns - 1;
    std::string text = BuildLine(room, now);
    int columns = TextColumns(text);
    // What an earlier, wider line left on the screen (within the terminal's width now).
    const int stale = line.drawn < room ? line.drawn : room;
    if (stale > columns) {
        text.append(static_cast<size_t>(stale - columns), ' ');
        columns = stale;
    }
    Write("\r" + text);
    line.drawn = columns;
    line.lastDraw = now;
    line.everDrawn = true;
}

// The current member in the list of the selected ones, looked for from the first one not
// ended yet; NoMember when it is not there.
size_t FindCurrent(const char* name) {
    if (name == nullptr) return NoMember;
    if (line.current != NoMember && line.members[line.current].name == name) return line.current;
    for (size_t i = line.next; i < line.members.size(); ++i) {
        if (line.members[i].name == name) return i;
    }
    return NoMember;
}

void TakeCurrentName(const char* name) {
    if (name != nullptr) line.shownName = ShownMemberName(name);
}

}  // namespace

void ProgressLineBegin(ToolSession& session, bool show, const char* archive) {
    line = LineState();
    // The directory is read once more for the sizes: only a file can be read twice alike.
    struct stat file = {};
    if (!show || stat(archive, &file) != 0 || !S_ISREG(file.st_mode)) return;
    if (ToolList(session, archive, Collect, &line.members) != ZS_OK) {
        line.members.clear();
        return;
    }
    // Nothing to show progress of.
    if (line.members.empty()) return;
    for (const SelectedMember& member : line.members) line.total += member.size;
    line.active = true;
    line.columns = TerminalColumns();
    line.started = Now();
    resized = 0;
    WatchResize();
}

void ProgressLineAdvance(uint64_t remaining, uint64_t size, const char* name) {
    if (!line.active) return;
    const size_t current = FindCurrent(name);
    line.current = current;
    TakeCurrentName(name);
    line.currentDone = current == NoMember ? 0 : size - (remaining < size ? remaining : size);
    Draw(false);
}

void ProgressLineMemberEnded(const char* name) {
    if (!line.active) return;
    const size_t current = FindCurrent(name);
    TakeCurrentName(name);
    line.currentDone = 0;
    line.current = NoMember;
    if (current == NoMember) return;
    // Members passed over without a report of their own are behind the run too.
    for (size_t i = line.next; i <= current; ++i) line.ended += line.members[i].size;
    line.next = current + 1;
}

void ProgressLineSetDone(uint64_t done, const char* name) {
    if (!line.active) return;
    line.ended = done;
    line.currentDone = 0;
    line.current = NoMember;
    if (name != nullptr) line.shownName = ShownMemberName(name);
    Draw(false);
}

void ProgressLineHide() {
    if (!line.active || line.drawn == 0) return;
    const int room = line.columns - 1;
    const int columns = line.drawn < room ? line.drawn : room;
    Write("\r" + std::string(columns > 0 ? columns : 0, ' ') + "\r");
    line.drawn = 0;
}

void ProgressLineShow() { Draw(false); }

void ProgressLineFinish() {
    if (!line.active) return;
    Draw(true);
    ProgressLineHide();
    line.active = false;
}
