#include "cli/member_groups.h"

#include <algorithm>
#include <string>
#include <utility>

namespace {

// The folders of a name, and the name itself, as compared between members: empty and "."
// parts left out, ASCII letters in one case (a file system may not tell them apart).
std::vector<std::string> PathParts(const std::string& name) {
    std::vector<std::string> parts;
    std::string path;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('\\', start);
        if (end == std::string::npos) end = name.size();
        std::string part = name.substr(start, end - start);
        for (char& c : part) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        if (!part.empty() && part != ".") {
            path += path.empty() ? part : "/" + part;
            parts.push_back(path);
        }
        start = end + 1;
    }
    return parts;
}

uint32_t GroupRoot(std::vector<uint32_t>& parent, uint32_t member) {
    while (parent[member] != member) {
        parent[member] = parent[parent[member]];
        member = parent[member];
    }
    return member;
}

// The lower member becomes the root, so that a group's root is its first member.
void JoinGroups(std::vector<uint32_t>& parent, uint32_t a, uint32_t b) {
    a = GroupRoot(parent, a);
    b = GroupRoot(parent, b);
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
}

}  // namespace

std::vector<uint32_t> DependentGroups(const std::vector<PlannedMember>& plan, bool keepFolders,
                                      bool writesFiles, std::vector<uint32_t>* leaders,
                                      bool* sameNames) {
    const uint32_t count = static_cast<uint32_t>(plan.size());
    std::vector<uint32_t> parent(count);
    for (uint32_t i = 0; i < count; ++i) parent[i] = i;
    // Each file's output name, with the first member of that name.
    std::vector<std::pair<std::string, uint32_t>> files;
    for (uint32_t i = 0; writesFiles && i < count; ++i) {
        if (plan[i].folder) continue;
        std::vector<std::string> parts = PathParts(plan[i].name);
        if (parts.empty()) continue;
        const std::string& path = parts.back();
        files.emplace_back(keepFolders ? path : path.substr(path.rfind('/') + 1), i);
    }
    std::sort(files.begin(), files.end());
    *sameNames = false;
    for (size_t k = 1; k < files.size(); ++k) {
        if (files[k].first == files[k - 1].first) {
            JoinGroups(parent, files[k].second, files[k - 1].second);
            *sameNames = true;
        }
    }
    for (uint32_t i = 0; writesFiles && keepFolders && i < count; ++i) {
        std::vector<std::string> parts = PathParts(plan[i].name);
        if (!plan[i].folder && !parts.empty()) parts.pop_back();
        for (const std::string& folder : parts) {
            auto file = std::lower_bound(files.begin(), files.end(),
                                         std::make_pair(folder, uint32_t{0}));
            if (file != files.end() && file->first == folder) JoinGroups(parent, i, file->second);
        }
    }
    // Each group's members in directory order, linked from its root.
    std::vector<uint32_t> next(count, NoNext);
    std::vector<uint32_t> last(count, NoNext);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t root = GroupRoot(parent, i);
        if (root == i) {
            leaders->push_back(i);
        } else {
            next[last[root] == NoNext ? root : last[root]] = i;
        }
        if (root != i) last[root] = i;
    }
    return next;
}
