// The floors of the sources, as their includes draw them: every `#include "…"` under Sources/
// and Excel/ must go from a folder to itself or to a folder its row below allows. The table is
// the one of the design note; a new folder needs a row, a new edge an entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path root = LORVANE_SOURCE_DIR;

// The folders each folder may include besides itself. Core's floors stand in order, each on the
// ones before it; Data also reads workbooks through Excel's one public header. Learners, the
// one factory naming both engines, stands on top of the core.
const std::map<std::string, std::set<std::string>>& allowed() {
    static const std::set<std::string> core = {"Base", "Data", "Project", "Engine", "Ivrel", "Learners"};
    static const auto with = [](std::set<std::string> folders, const std::set<std::string>& more) {
        folders.insert(more.begin(), more.end());
        return folders;
    };
    static const std::map<std::string, std::set<std::string>> table = {
        {"Excel", {}},
        {"Base", {}},
        {"Data", {"Base", "Excel/ReadBook.h"}},
        {"Project", {"Base", "Data"}},
        {"Engine", {"Base", "Data", "Project"}},
        {"Ivrel", {"Base", "Data", "Project", "Engine"}},
        {"Learners", {"Base", "Data", "Project", "Engine", "Ivrel"}},
        {"Workspace", core},
        {"Kit", with(core, {"Workspace"})},
        {"Predict", with(core, {"Kit", "Workspace"})},
        {"DecisionViews", with(core, {"Kit", "Workspace"})},
        {"Panels", with(core, {"Kit", "Workspace"})},
        {"Browse", with(core, {"Predict", "DecisionViews", "Kit", "Workspace"})},
        {"Assistant", with(core, {"Panels", "Kit", "Workspace"})},
        {"Main", with(core, {"Assistant", "Browse", "Panels", "Predict", "DecisionViews", "Kit", "Workspace"})},
    };
    return table;
}

// The folder a source file stands in: the first level below Sources/Core or Sources/App, or Excel.
std::string folderOf(const fs::path& file) {
    const fs::path relative = file.lexically_relative(root);
    auto part = relative.begin();
    if (*part == "Excel") return "Excel";
    if (*part != "Sources" || ++part == relative.end() || ++part == relative.end()) return "";
    return part->string();
}

// Where an include is found: beside the including file, else on the include paths of the build.
std::optional<fs::path> resolve(const fs::path& from, const std::string& include) {
    for (const fs::path& base : {from.parent_path(), root / "Sources/Core", root / "Sources/App", root / "Excel"})
        if (fs::is_regular_file(base / include)) return (base / include).lexically_normal();
    return std::nullopt;
}

struct Include {
    fs::path from;
    std::string text;
};

std::vector<Include> includes() {
    static const std::regex quoted(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<Include> found;
    for (const char* top : {"Sources", "Excel"})
        for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".hpp" && extension != ".h")) continue;
            std::ifstream in(entry.path());
            std::smatch match;
            for (std::string line; std::getline(in, line);)
                if (std::regex_search(line, match, quoted)) found.push_back({entry.path(), match[1]});
        }
    return found;
}

// Each include that leaves the floors, as "file: include (why)".
std::vector<std::string> violations() {
    std::vector<std::string> wrong;
    for (const Include& include : includes()) {
        const std::string where = include.from.lexically_relative(root).string() + ": " + include.text;
        const std::string from = folderOf(include.from);
        const auto row = allowed().find(from);
        if (row == allowed().end()) {
            wrong.push_back(where + " (folder \"" + from + "\" has no row in the table)");
            continue;
        }
        const std::optional<fs::path> target = resolve(include.from, include.text);
        if (!target) {
            wrong.push_back(where + " (not found)");
            continue;
        }
        const std::string to = folderOf(*target);
        const std::string file = to + "/" + target->filename().string();
        if (to != from && !row->second.contains(to) && !row->second.contains(file))
            wrong.push_back(where + " (" + from + " may not include " + to + ")");
    }
    return wrong;
}

TEST(Includes, EveryIncludeGoesToItsOwnFolderOrOneBelow) {
    ASSERT_TRUE(fs::is_directory(root / "Sources/App/Kit")) << root;
    const std::vector<std::string> wrong = violations();
    std::string listed;
    for (const std::string& line : wrong) listed += "\n  " + line;
    EXPECT_TRUE(wrong.empty()) << "includes outside the floors:" << listed;
    // The walk saw the sources: under a wrong root it would find nothing to object to.
    EXPECT_GT(includes().size(), 500u);
}

// The table itself stands in floors: no folder reaches itself through others, so no change
// that only adds an entry can let two folders include each other.
TEST(Includes, TheTableHasNoCircle) {
    const auto& table = allowed();
    for (const auto& [start, _] : table) {
        std::set<std::string> reached;
        std::vector<std::string> open(table.at(start).begin(), table.at(start).end());
        while (!open.empty()) {
            std::string next = open.back();
            open.pop_back();
            if (next.find('/') != std::string::npos) next = next.substr(0, next.find('/'));
            ASSERT_NE(next, start) << start << " reaches itself";
            if (!reached.insert(next).second || !table.contains(next)) continue;
            open.insert(open.end(), table.at(next).begin(), table.at(next).end());
        }
    }
}

}  // namespace
