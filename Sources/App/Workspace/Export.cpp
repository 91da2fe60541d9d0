// Writing the visible ranking as a CSV file the user names.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "Base/Failure.hpp"
#include "Base/Numbers.hpp"
#include "Base/Uuid.hpp"
#include "Data/Importer.hpp"
#include "Steps.hpp"
#include "Visible.hpp"

namespace lorvane {

namespace {

// The same file: one inode, or, for paths that do not exist (yet), the same resolved path.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    if (std::filesystem::equivalent(a, b, error) && !error) return true;
    auto x = std::filesystem::weakly_canonical(a, error);
    if (error) return false;
    auto y = std::filesystem::weakly_canonical(b, error);
    return !error && x == y;
}

[[noreturn]] void fail(const std::filesystem::path& path) {
    throw std::system_error(errno, std::generic_category(), path.string());
}

// Writes the whole text to a new file beside `target`, then puts it in the target's place,
// so that a failed write leaves the earlier file as it was.
void writeAtomically(const std::filesystem::path& target, std::string_view text) {
    const std::filesystem::path temporary =
        target.parent_path() / ("." + target.filename().string() + "." + Uuid::random().text());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) fail(target);
    auto abandon = [&] {
        int saved = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        errno = saved;
        fail(target);
    };
    for (std::size_t done = 0; done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            abandon();
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) abandon();
    if (::close(fd) != 0) {
        int saved = errno;
        ::unlink(temporary.c_str());
        errno = saved;
        fail(target);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        int saved = errno;
        ::unlink(temporary.c_str());
        errno = saved;
        fail(target);
    }
}

}  // namespace

void Workspace::exportRanking() {
    const std::optional<Report>& current = report();
    if (!current || current->preliminary || ranked().empty()) return;
    std::optional<std::filesystem::path> chosen = services_.dialogs.saveFile(project().name + " Ranking.csv");
    if (!chosen) return;

    // Never over a source of the project, nor over the library (replacing it would leave its
    // open connection on a deleted file, and every later save would be lost).
    std::vector<std::filesystem::path> kept;
    auto keep = [&](const std::string& bookmark) {
        try {
            kept.push_back(services_.bookmarks.resolve(bookmark));
        } catch (...) {
            // A reference that no longer resolves protects nothing.
        }
    };
    if (project().bookmark) keep(*project().bookmark);
    if (project().candidateSource) keep(project().candidateSource->bookmark);
    if (!services_.libraryFile.empty())
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
            kept.push_back(services_.libraryFile.string() + suffix);
    for (const auto& file : kept)
        if (sameFile(*chosen, file)) {
            setMessage("Choose a different file to keep your source intact.");
            return;
        }

    std::vector<std::vector<std::string>> lines;
    std::vector<std::string> header = grid().names();
    for (const char* name : {"Class", "Score / estimate", "Conditional estimate", "Calculated", "Engine"})
        header.push_back(name);
    lines.push_back(std::move(header));
    const Visible& shown = visible();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const Answer& a = shown[i];
        std::vector<std::string> line = a.row;
        line.push_back(a.label);
        line.push_back(doubleText(a.value));
        line.push_back(a.estimated ? doubleText(*a.estimated) : std::string());
        line.push_back(a.calculated ? doubleText(*a.calculated) : std::string());
        line.push_back(current->engine);
        lines.push_back(std::move(line));
    }
    try {
        // Through a link the file it points at is replaced, and the link stays.
        std::error_code error;
        std::filesystem::path target = std::filesystem::weakly_canonical(*chosen, error);
        writeAtomically(error ? *chosen : target, Importer::exportText(lines));
    } catch (...) {
        setMessage(describeCurrent());
    }
}

}  // namespace lorvane
