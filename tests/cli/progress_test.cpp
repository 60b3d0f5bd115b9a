// The progress line on a terminal: the tool runs on a pseudo-terminal of a set width and what it
// wrote is split into the lines it printed and the line it drew and redrew with \r. Widths are
// measured with the C library's UTF-8 locale. Nothing here depends on how fast a run is: only
// the first and the final drawing of a run are certain, and speeds are checked for their form.
#include <gtest/gtest.h>
#include <locale.h>
#include <signal.h>
#include <wchar.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "fixtures.h"
#include "process.h"

namespace {

// What a terminal session shows: the lines printed (each up to its \n, behind the last \r
// before it) and every drawing of the progress line (the text between carriage returns,
// blank clearings left out).
struct Screen {
    std::vector<std::string> lines;
    std::vector<std::string> drawings;
    std::string leftOver;  // after the last \r of the last line: empty when the line was cleared
};

bool Blank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

Screen SplitScreen(const std::string& output) {
    Screen screen;
    size_t start = 0;
    for (;;) {
        const size_t newline = output.find('\n', start);
        const std::string line = output.substr(start, newline == std::string::npos
                                                          ? std::string::npos
                                                          : newline - start);
        std::vector<std::string> parts;
        size_t from = 0;
        for (size_t cr = line.find('\r'); cr != std::string::npos; cr = line.find('\r', from)) {
            parts.push_back(line.substr(from, cr - from));
            from = cr + 1;
        }
        for (const std::string& part : parts) {
            if (!Blank(part)) screen.drawings.push_back(part);
        }
        if (newline == std::string::npos) {
            screen.leftOver = line.substr(from);
            return screen;
        }
        screen.lines.push_back(line.substr(from));
        start = newline + 1;
    }
}

// Decodes UTF-8 with the C library; false for a byte sequence that is no character.
bool WideCharacters(const std::string& text, std::vector<wchar_t>* characters) {
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8 == static_cast<locale_t>(0)) return false;
    locale_t previous = uselocale(utf8);
    mbstate_t state;
    std::memset(&state, 0, sizeof state);
    bool valid = true;
    for (size_t at = 0; at < text.size() && valid;) {
        wchar_t wide = 0;
        const size_t length = mbrtowc(&wide, text.data() + at, text.size() - at, &state);
        valid = length != 0 && length != static_cast<size_t>(-1) &&
                length != static_cast<size_t>(-2);
        if (valid) {
            characters->push_back(wide);
            at += length;
        }
    }
    uselocale(previous);
    return valid;
}

int Columns(const std::string& text) {
    std::vector<wchar_t> characters;
    if (!WideCharacters(text, &characters)) return -1;
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    locale_t previous = uselocale(utf8);
    int columns = 0;
    for (wchar_t c : characters) columns += wcwidth(c) < 0 ? 1 : wcwidth(c);
    uselocale(previous);
    return columns;
}

// A drawing: the name (or its end behind "..."), the bar, the percentage, the bytes done of
// the total, and, where the width allows, the speed and the time left.
struct Drawing {
    bool parsed = false;
    std::string name;
    std::string bar;
    int percent = -1;
    std::string done, total, speed, timeLeft;
};

Drawing ParseDrawing(const std::string& text) {
    static const std::regex form(
        R"(^(.*?) +\[([#.]+)\] +(\d+)% +(\S+)/(\S+)(?: +(\S+)/s)?(?: ETA +(\S+))?$)");
    Drawing drawing;
    std::smatch match;
    if (!std::regex_match(text, match, form)) return drawing;
    drawing.parsed = true;
    drawing.name = match[1];
    drawing.bar = match[2];
    drawing.percent = std::stoi(match[3]);
    drawing.done = match[4];
    drawing.total = match[5];
    drawing.speed = match[6];
    drawing.timeLeft = match[7];
    return drawing;
}

// "523B", "3.4K", "45M", "1.2G" back to bytes.
double ShownBytes(const std::string& text) {
    static const std::regex form(R"(^(\d+(?:\.\d)?)([BKMGTPE])$)");
    std::smatch match;
    if (!std::regex_match(text, match, form)) return -1;
    const std::string units = "BKMGTPE";
    double value = std::stod(match[1]);
    for (size_t i = units.find(match[2].str()[0]); i > 0; --i) value *= 1024;
    return value;
}

// A long name cut to fit must end like the member's name, from a character on.
bool NameFits(const std::string& shown, const std::vector<std::string>& names) {
    std::string tail = shown;
    while (!tail.empty() && tail.back() == ' ') tail.pop_back();
    const bool cut = tail.compare(0, 3, "...") == 0;
    if (cut) tail = tail.substr(3);
    for (const std::string& name : names) {
        if (cut ? name.size() >= tail.size() &&
                      name.compare(name.size() - tail.size(), tail.size(), tail) == 0
                : name == tail) {
            return true;
        }
    }
    return false;
}

const std::string CjkName = [] {
    std::string name;
    for (int i = 0; i < 6; ++i) name += "七个房间的故事";
    return name + ".txt";
}();
// Decomposed accents: every "e" followed by a combining acute accent (U+0301).
const std::string AccentName = [] {
    std::string name;
    for (int i = 0; i < 50; ++i) name += "e\xcc\x81";
    return name + "_accents.txt";
}();
constexpr const char* CombiningAcute = "\xcc\x81";

class ProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveProgram(ZipPath)) GTEST_SKIP() << "zip makes the archives";
        fs::create_directories(temp_.file("archives"));
    }

    std::string Dir(const std::string& name) const { return temp_.file(name); }

    // Writes the files, in this order, and stores them with zip; returns the archive's path.
    std::string MakeArchive(const std::string& name,
                            const std::vector<std::pair<std::string, std::string>>& files) {
        const fs::path source = temp_.file("source-" + name);
        fs::create_directories(source);
        std::vector<std::string> args = {ZipPath, "-q", "-0", "-X", Dir("archives/" + name)};
        for (const auto& file : files) {
            WriteFile(source / file.first, file.second);
            args.push_back(file.first);
        }
        EXPECT_EQ(RunProcess(args, source.string()).status, 0);
        return Dir("archives/" + name);
    }

    // Two long members whose names need cutting, and a small one between them.
    std::string NamesArchive() {
        return MakeArchive("names.zip", {{CjkName, std::string(3u << 20, 'c')},
                                         {"small.txt", "small\n"},
                                         {AccentName, std::string(3u << 20, 'a')}});
    }

    TerminalResult OnTerminal(std::vector<std::string> args, unsigned short columns,
                              const std::string& cwd = "",
                              const std::vector<TerminalStep>& steps = {}) {
        args.insert(args.begin(), ToolPath);
        TerminalShape shape;
        shape.columns = columns;
        shape.newlineAsWritten = true;
        return RunOnTerminal(args, cwd, steps, shape);
    }

    TempDir temp_;
};

// On 40, 80 and 200 columns, and on a terminal of unknown size, every drawing takes the whole
// width but its last column, is whole UTF-8, and shows a name cut between characters: a CJK
// character (two columns) is never split and a combining accent never starts what is left of
// a name.
TEST_F(ProgressTest, LineTakesTheTerminalsWidthAndCutsNamesBetweenCharacters) {
    const std::string archive = NamesArchive();
    const std::vector<std::string> names = {CjkName, "small.txt", AccentName};
    // A terminal that does not tell its size (0 columns) is taken for 80 columns wide.
    for (unsigned short columns : {40, 80, 200, 0}) {
        SCOPED_TRACE(columns);
        const int width = columns == 0 ? 80 : columns;
        const std::string out = Dir("out-" + std::to_string(columns));
        TerminalResult run = OnTerminal({"-d", out, archive}, columns);
        ASSERT_TRUE(run.stepsDone);
        EXPECT_EQ(run.status, 0) << run.output;
        const Screen screen = SplitScreen(run.output);
        ASSERT_FALSE(screen.drawings.empty()) << run.output;
        EXPECT_TRUE(screen.leftOver.empty()) << run.output;
        bool cutSeen = false;
        for (const std::string& drawing : screen.drawings) {
            EXPECT_EQ(Columns(drawing), width - 1) << drawing;
            const Drawing parsed = ParseDrawing(drawing);
            ASSERT_TRUE(parsed.parsed) << drawing;
            EXPECT_TRUE(NameFits(parsed.name, names)) << drawing;
            EXPECT_NE(parsed.name.rfind(std::string("...") + CombiningAcute, 0), 0u) << drawing;
            cutSeen = cutSeen || parsed.name.rfind("...", 0) == 0;
        }
        EXPECT_TRUE(cutSeen) << run.output;
        EXPECT_EQ(ReadFile(out + "/" + CjkName), std::string(3u << 20, 'c'));
    }
}

// The bar covers the whole run: the bytes done grow and reach the selected members' total,
// which is what their sizes add up to, in extraction as in -t. Patterns leave the others out
// of the total. The speed and the time left are checked for their form only.
TEST_F(ProgressTest, OverallFiguresReachTheSelectedTotal) {
    const std::string big(5u << 20, 'b');
    const std::string archive = MakeArchive(
        "figures.zip", {{"big.bin", big}, {"one.txt", "one\n"}, {"left-out.bin", big}});
    struct Case {
        std::vector<std::string> args;
        double total;
    };
    const Case cases[] = {
        {{"-d", Dir("all"), archive}, 2.0 * big.size() + 4},
        {{"-t", archive}, 2.0 * big.size() + 4},
        {{"-d", Dir("some"), archive, "-x", "left-out.bin"}, big.size() + 4.0},
    };
    const std::regex speed(R"(^(\d+(\.\d)?[BKMGTPE]|--)$)");
    const std::regex timeLeft(R"(^((\d+:)?\d{1,2}:\d\d|--:--)$)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        TerminalResult run = OnTerminal(c.args, 120);
        ASSERT_TRUE(run.stepsDone);
        EXPECT_EQ(run.status, 0) << run.output;
        const Screen screen = SplitScreen(run.output);
        ASSERT_FALSE(screen.drawings.empty()) << run.output;
        double before = 0;
        for (const std::string& text : screen.drawings) {
            const Drawing drawing = ParseDrawing(text);
            ASSERT_TRUE(drawing.parsed) << text;
            const double done = ShownBytes(drawing.done);
            EXPECT_GE(done, before) << text;
            before = done;
            EXPECT_NEAR(ShownBytes(drawing.total), c.total, c.total * 0.05) << text;
            EXPECT_TRUE(std::regex_match(drawing.speed, speed)) << text;
            EXPECT_TRUE(std::regex_match(drawing.timeLeft, timeLeft)) << text;
        }
        const Drawing last = ParseDrawing(screen.drawings.back());
        EXPECT_EQ(last.percent, 100) << screen.drawings.back();
        EXPECT_EQ(last.done, last.total) << screen.drawings.back();
        EXPECT_EQ(last.bar.find('.'), std::string::npos) << screen.drawings.back();
        EXPECT_EQ(last.timeLeft, "0:00") << screen.drawings.back();
    }
}

// A question starts on a cleared line, and a resize while it waits takes effect: the drawings
// before it take 80 columns, those after it the new width. The replace question of an
// extraction, and the password question of -t.
TEST_F(ProgressTest, QuestionsStartOnAClearedLineAndAResizeTakesEffect) {
    const std::string first(3u << 20, '1');
    const std::string second(3u << 20, '2');
    const std::string plain =
        MakeArchive("resize.zip", {{"first.bin", first}, {"second.bin", second}});
    const fs::path source = Dir("source-resize.zip");
    const std::string encrypted = Dir("archives/encrypted.zip");
    // The first member plain, the second encrypted, so that the line is drawn before the
    // password question.
    ASSERT_EQ(RunProcess({ZipPath, "-q", "-0", "-X", encrypted, "first.bin"}, source.string())
                  .status,
              0);
    ASSERT_EQ(RunProcess({ZipPath, "-q", "-0", "-X", "-P", "Sesame", encrypted, "second.bin"},
                         source.string())
                  .status,
              0);
    const std::string out = Dir("resize");
    fs::create_directories(out);
    WriteFile(out + "/second.bin", "old\n");
    struct Case {
        std::vector<std::string> args;
        std::string start;     // how the question starts
        std::string question;  // and ends
        std::string answer;
        unsigned short columns;  // the width the terminal takes while the question waits
    };
    const Case cases[] = {
        {{"-d", out, plain}, "replace ", "/second.bin? [y]es, [n]o, [A]ll, [N]one, [r]ename: ",
         "y\n", 40},
        {{"-t", encrypted}, "[", "] second.bin password: ", "Sesame\n", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        TerminalStep resize{c.question, c.answer};
        resize.columns = c.columns;
        TerminalResult run = OnTerminal(c.args, 80, "", {resize});
        ASSERT_TRUE(run.stepsDone) << run.output;
        EXPECT_EQ(run.status, 0) << run.output;
        const size_t found = run.output.find(c.question);
        ASSERT_NE(found, std::string::npos);
        const size_t asked = run.output.rfind(c.start, found);
        ASSERT_NE(asked, std::string::npos);
        const Screen before = SplitScreen(run.output.substr(0, asked));
        const Screen after = SplitScreen(run.output.substr(asked));
        EXPECT_TRUE(before.leftOver.empty()) << run.output;
        ASSERT_FALSE(before.drawings.empty()) << run.output;
        ASSERT_FALSE(after.drawings.empty()) << run.output;
        for (const std::string& drawing : before.drawings) {
            EXPECT_EQ(Columns(drawing), 79) << drawing;
        }
        for (const std::string& drawing : after.drawings) {
            EXPECT_EQ(Columns(drawing), c.columns - 1) << drawing;
        }
    }
    EXPECT_EQ(ReadFile(out + "/second.bin"), second);
}

// A line drawn just before a question is cleared for it. Here the resize during the first
// question makes the line be drawn at once after the "kept" line of the answer, so that it is
// on the screen when the second question comes.
TEST_F(ProgressTest, LineOnTheScreenIsClearedForAQuestion) {
    const std::string archive = MakeArchive(
        "kept.zip", {{"first.bin", "first\n"}, {"second.bin", "second\n"}});
    const std::string out = Dir("kept");
    fs::create_directories(out);
    WriteFile(out + "/first.bin", "old\n");
    WriteFile(out + "/second.bin", "old\n");
    const std::string answers = "? [y]es, [n]o, [A]ll, [N]one, [r]ename: ";
    TerminalStep keepFirst{"/first.bin" + answers, "n\n"};
    keepFirst.columns = 60;
    const TerminalStep keepSecond{"/second.bin" + answers, "n\n"};
    TerminalResult run = OnTerminal({"-d", out, archive}, 80, "", {keepFirst, keepSecond});
    ASSERT_TRUE(run.stepsDone) << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    const size_t first = run.output.find(keepFirst.waitFor);
    const size_t second = run.output.find(keepSecond.waitFor);
    ASSERT_NE(second, std::string::npos);
    const size_t asked = run.output.rfind("replace ", second);
    ASSERT_NE(asked, std::string::npos);
    const Screen between = SplitScreen(run.output.substr(first, asked - first));
    EXPECT_TRUE(between.leftOver.empty()) << run.output;
    ASSERT_FALSE(between.drawings.empty()) << run.output;
    for (const std::string& drawing : between.drawings) EXPECT_EQ(Columns(drawing), 59) << drawing;
    EXPECT_EQ(ReadFile(out + "/second.bin"), "old\n");
}

// No drawing and not a carriage return where nobody watches a line: -q, -p and -l on a
// terminal, and extraction and -t into a pipe. -p writes the members' bytes alone.
TEST_F(ProgressTest, NothingDrawnWhenQuietPipedOrListing) {
    const std::string big(3u << 20, 'p');
    const std::string archive =
        MakeArchive("quiet.zip", {{"big.txt", big}, {"small.txt", "small\n"}});
    struct Case {
        std::vector<std::string> args;
        bool terminal;
        std::string expected;  // the whole output, when it is known
    };
    const Case cases[] = {
        {{"-q", "-d", Dir("quiet"), archive}, true, ""},
        {{"-p", archive}, true, big + "small\n"},
        {{"-l", archive}, true, "-"},
        {{"-d", Dir("piped"), archive}, false, "-"},
        {{"-t", archive}, false, "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.terminal ? " on a terminal" : " into a pipe"));
        std::string output;
        if (c.terminal) {
            TerminalResult run = OnTerminal(c.args, 80);
            ASSERT_TRUE(run.stepsDone);
            EXPECT_EQ(run.status, 0);
            output = run.output;
        } else {
            std::vector<std::string> args = c.args;
            args.insert(args.begin(), ToolPath);
            ProcessResult run = RunProcess(args);
            EXPECT_EQ(run.status, 0);
            EXPECT_TRUE(run.err.empty()) << run.err;
            output = run.out;
        }
        EXPECT_EQ(output.find('\r'), std::string::npos) << output;
        EXPECT_EQ(output.find('%'), std::string::npos) << output;
        if (c.expected != "-") {
            EXPECT_TRUE(output == c.expected) << output.size();
        }
    }
}

// With the drawings taken out, a terminal gets the very lines a pipe gets: member lines,
// verdicts, the summary, in extraction and -t, for members of every outcome.
TEST_F(ProgressTest, PrintedLinesAreThoseOfARunWithoutATerminal) {
    const std::string archive = MakeArchive(
        "lines.zip", {{"big.bin", std::string(3u << 20, 'x')}, {"sub/a.txt", "a\n"},
                      {"b.txt", "b\n"}});
    // A bad CRC in the last member gives a bad-data line too.
    std::string bytes = ReadFile(archive);
    const size_t local = bytes.rfind(std::string("PK\x03\x04", 4));
    ASSERT_NE(local, std::string::npos);
    bytes[local + 14] = static_cast<char>(bytes[local + 14] ^ 0x5a);
    const size_t central = bytes.rfind(std::string("PK\x01\x02", 4));
    ASSERT_NE(central, std::string::npos);
    bytes[central + 16] = static_cast<char>(bytes[central + 16] ^ 0x5a);
    WriteFile(archive, bytes);
    for (const std::string& mode : {std::string("-d"), std::string("-t")}) {
        SCOPED_TRACE(mode);
        const std::vector<std::string> args =
            mode == "-d" ? std::vector<std::string>{"-d", "out", archive}
                         : std::vector<std::string>{"-t", archive};
        fs::create_directories(Dir("pipe" + mode));
        fs::create_directories(Dir("tty" + mode));
        std::vector<std::string> piped = args;
        piped.insert(piped.begin(), ToolPath);
        ProcessResult pipe = RunProcess(piped, Dir("pipe" + mode));
        TerminalResult terminal = OnTerminal(args, 80, Dir("tty" + mode));
        ASSERT_TRUE(terminal.stepsDone);
        EXPECT_EQ(terminal.status, pipe.status);
        EXPECT_NE(pipe.status, 0);
        const Screen screen = SplitScreen(terminal.output);
        EXPECT_FALSE(screen.drawings.empty()) << terminal.output;
        EXPECT_TRUE(screen.leftOver.empty()) << terminal.output;
        std::string lines;
        for (const std::string& line : screen.lines) lines += line + "\n";
        EXPECT_EQ(lines, pipe.out + pipe.err);
    }
}

}  // namespace
