// zipex_legacy_encode: the test encoders of the legacy methods as a command, for the scripts
// that make archives outside the test programs (the demo archive, the benchmark's legacy
// archives). It reads one member's content and writes that member's compressed data, nothing
// else: the caller writes the headers, with the method and flags the usage text names.
//
//   zipex_legacy_encode shrink [FILE]
//   zipex_legacy_encode reduce FACTOR [FILE]
//   zipex_legacy_encode implode [--8k] [--literal-tree] [FILE]
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "implode_encoder.h"
#include "reduce_encoder.h"
#include "shrink_encoder.h"

namespace {

constexpr int kExitUsage = 64;
constexpr int kExitFailure = 1;

const char kUsage[] =
    "Usage: zipex_legacy_encode shrink [FILE]\n"
    "       zipex_legacy_encode reduce FACTOR [FILE]\n"
    "       zipex_legacy_encode implode [--8k] [--literal-tree] [FILE]\n"
    "\n"
    "Reads FILE (default: standard input) and writes the compressed data of one ZIP member\n"
    "to standard output, without headers:\n"
    "  shrink          method 1, general-purpose flags 0\n"
    "  reduce FACTOR   method FACTOR + 1 (FACTOR 1 to 4), flags 0\n"
    "  implode         method 6; flag bit 1 with --8k (8 KiB window, else 4 KiB), flag\n"
    "                  bit 2 with --literal-tree (coded literals, else 8 plain bits)\n";

// The result of parse(). Only the fields of the chosen method are set; the others keep their
// defaults, and encode() doesn't read them.
struct Request {
    enum class Method { Shrink, Reduce, Implode } method = Method::Shrink;
    unsigned factor = 0;
    bool bigWindow = false;
    bool literalTree = false;
    std::string input;  // empty: standard input
};

// The reduce factor as the argument spells it: one digit, 1 to 4.
std::optional<unsigned> factorOf(const std::string& text) {
    if (text.size() != 1 || text[0] < '1' || text[0] > '4') return std::nullopt;
    return static_cast<unsigned>(text[0] - '0');
}

// Takes the method from the first argument, then lets next walk over whatever that method
// consumes. The arguments are valid only if next ends exactly at args.size(), so a surplus one
// gives nullopt. For "implode --8k a.bin", next goes from 1 to 2 at the option and to 3 at the
// file name, which equals the size.
std::optional<Request> parse(const std::vector<std::string>& args) {
    if (args.empty()) return std::nullopt;
    Request r;
    size_t next = 1;
    if (args[0] == "shrink") {
        r.method = Request::Method::Shrink;
    } else if (args[0] == "reduce") {
        if (args.size() < 2) return std::nullopt;
        const std::optional<unsigned> factor = factorOf(args[1]);
        if (!factor) return std::nullopt;
        r.method = Request::Method::Reduce;
        r.factor = *factor;
        next = 2;
    } else if (args[0] == "implode") {
        r.method = Request::Method::Implode;
        // rfind from position 0 is a prefix test. Options count only before the file name, and an
        // unknown one is refused, so a file whose name starts with two dashes has to be given with
        // a path, as in ./--name.
        for (; next < args.size() && args[next].rfind("--", 0) == 0; ++next) {
            if (args[next] == "--8k") {
                r.bigWindow = true;
            } else if (args[next] == "--literal-tree") {
                r.literalTree = true;
            } else {
                return std::nullopt;
            }
        }
    } else {
        return std::nullopt;
    }
    // The file name is optional. An empty argument is consumed here too, but leaves input empty
    // and so means standard input.
    if (next < args.size()) r.input = args[next++];
    if (next != args.size()) return std::nullopt;
    return r;
}

// Appends the rest of in to data, in blocks of 64 KiB. When it returns false, data still holds
// what was read before the error.
bool readAll(std::FILE* in, std::vector<uint8_t>& data) {
    uint8_t block[1 << 16];
    for (;;) {
        const size_t n = std::fread(block, 1, sizeof block, in);
        data.insert(data.end(), block, block + n);
        // A short count means either the end or an error, and only ferror tells them apart.
        // Content of exactly 65536 bytes takes a second read, which returns 0.
        if (n < sizeof block) return std::ferror(in) == 0;
    }
}

bool readInput(const std::string& path, std::vector<uint8_t>& data) {
    if (path.empty()) return readAll(stdin, data);
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return false;
    const bool ok = readAll(in, data);
    std::fclose(in);
    return ok;
}

std::vector<uint8_t> encode(const Request& r, const std::vector<uint8_t>& data) {
    switch (r.method) {
        case Request::Method::Shrink: return zipex_test::shrink(data);
        case Request::Method::Reduce: return zipex_test::reduce(data, r.factor);
        case Request::Method::Implode:
            return zipex_test::implode(data, r.bigWindow, r.literalTree);
    }
    // Reached only by a value outside the enumeration, since the switch returns for each method.
    return {};
}

bool writeAll(const std::vector<uint8_t>& bytes) {
    // An empty result is valid output, and its data() may be null, so fwrite is skipped for it.
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) {
        return false;
    }
    // fwrite may only have filled the stdio buffer; flushing here brings a late failure, such as a
    // full disk, into the exit code.
    return std::fflush(stdout) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Help is recognised only as the sole argument; next to others it reaches parse(), which
    // refuses it as a method.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const std::optional<Request> request = parse(args);
    if (!request) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    std::vector<uint8_t> data;
    const std::string source = request->input.empty() ? "standard input" : request->input;
    if (!readInput(request->input, data)) {
        std::fprintf(stderr, "zipex_legacy_encode: cannot read %s: %s\n", source.c_str(),
                     std::strerror(errno));
        return kExitFailure;
    }
    try {
        // encode() finishes before writeAll() starts, so an encoder that throws leaves standard
        // output empty.
        if (!writeAll(encode(*request, data))) {
            std::fprintf(stderr, "zipex_legacy_encode: cannot write the output: %s\n",
                         std::strerror(errno));
            return kExitFailure;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zipex_legacy_encode: %s: %s\n", source.c_str(), e.what());
        return kExitFailure;
    }
    return 0;
}
