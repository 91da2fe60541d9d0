#include "Data/CsvBlocks.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "Base/Cancel.hpp"
#include "Base/Failure.hpp"
#include "Base/Files.hpp"
#include "Base/Threads.hpp"
#include "Base/Workers.hpp"
#include "Data/CsvScanner.hpp"

namespace lorvane::csv {

namespace {

constexpr std::size_t unknown = std::numeric_limits<std::size_t>::max();
// Big enough that a block keeps a scanner busy for milliseconds, small enough that
// scanning starts while most of a file is still being read.
constexpr std::size_t chunkBytes = std::size_t(4) << 20;
constexpr int mostThreads = 8;

// A file that the workers read into memory themselves, chunk by chunk at once
// (so the pages of the buffer are faulted in on every thread), then whatever
// follows the size it reported.
struct FileSource {
    const FileHandle& file;
    const std::filesystem::path& path;
    InputBuffer& input;
    char* buffer;
    std::size_t reported;
    std::size_t limit;
    const std::string& tooLarge;
};

// The work on one text, shared by the threads that read and scan it. Whoever is
// free takes, in this order, the first block whose boundaries are known, the next
// chunk that is there and has no summary yet, or the next chunk to read.
class Blocks {
public:
    Blocks(const char* data, std::size_t size, std::size_t chunk) : data_(data), chunk_(chunk) {
        arrived_ = size;
        complete_ = true;
    }
    Blocks(const FileSource& file, std::size_t chunk) : data_(file.buffer), chunk_(chunk), file_(&file) {
        readDone_.assign((file.reported + chunk - 1) / chunk, false);
    }

    // Takes tasks until none is left.
    void work();

    // After all work: the table, or the first problem in reading order.
    Grid table(Workers& workers);

private:
    struct Part {
        TableBuilder table;
        std::exception_ptr error;
        std::size_t lineRecords = 0;
    };

    // Chunk k covers [k * chunk, (k + 1) * chunk) of the text, less a byte order mark.
    std::size_t chunkBegin(std::size_t k) const { return std::min(std::max(k * chunk_, start_), arrived_); }
    std::size_t chunkEnd(std::size_t k) const { return std::max(chunkBegin(k), std::min((k + 1) * chunk_, arrived_)); }
    // Chunks whose bytes are all there.
    std::size_t chunksReady() const { return complete_ ? (arrived_ + chunk_ - 1) / chunk_ : arrived_ / chunk_; }
    bool prepare();
    void advance();
    void scanBlock(std::size_t k, std::size_t begin, std::size_t end);
    void takeTasks();
    bool takeRead(std::unique_lock<std::mutex>& lock);
    // Runs `task` with the lock released; a failure stops the work. True when it succeeded.
    template <class Task>
    bool unlocked(std::unique_lock<std::mutex>& lock, Task task);
    void stop(std::exception_ptr error);

    const char* const data_;
    const std::size_t chunk_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t arrived_ = 0;  // bytes there in a row from the start
    bool complete_ = false;
    bool stopped_ = false;  // reading failed or the task was cancelled
    std::exception_ptr readError_;

    // Reading a file: chunks of the reported size read apart, then the rest in a row.
    const FileSource* file_ = nullptr;
    std::vector<bool> readDone_;
    std::size_t reading_ = 0;  // chunks taken for reading
    std::size_t readInRow_ = 0;  // chunks read in a row from the start
    std::size_t shortEnd_ = unknown;  // where a chunk came back short: the file shrank
    bool tailTaken_ = false;

    bool ready_ = false;  // the delimiter and the start are known
    std::size_t searched_ = 0;  // bytes searched for the end of the first line
    char delimiter_ = ',';
    std::size_t start_ = 0;

    std::vector<std::optional<Summary>> summaries_;
    std::size_t summarizing_ = 0;  // chunks taken for a summary
    std::size_t chained_ = 0;  // chunks whose start state is known and used
    State state_ = State::empty;  // the state at the start of chunk `chained_`
    std::vector<std::size_t> boundaries_;  // the first record start at or after each chunk's start
    std::size_t pending_ = 0;  // boundaries_[k] is known for k below this
    std::vector<Part> parts_;  // one per chunk: the block from its boundary to the next one
    std::size_t scanning_ = 0;  // blocks taken
    std::vector<bool> scanned_;  // blocks done, whose text is no longer needed
};

// The delimiter needs the first line, the byte order mark the first three bytes.
bool Blocks::prepare() {
    if (ready_) return true;
    std::string_view there(data_, arrived_);
    std::size_t lineEnd = there.find_first_of("\r\n", searched_);
    searched_ = arrived_;
    if (lineEnd == std::string_view::npos && !complete_) return false;
    delimiter_ = chooseDelimiter(there);
    start_ = textStart(there);
    ready_ = true;
    return true;
}

// Chains the states through the chunks summarized in order and places the boundaries.
void Blocks::advance() {
    while (chained_ < summaries_.size() && summaries_[chained_]) {
        const Summary& summary = *summaries_[chained_];
        auto lane = static_cast<std::size_t>(state_);
        std::size_t k = chained_;
        if (boundaries_.size() <= k) boundaries_.resize(k + 1, unknown);
        if (k == 0) {
            boundaries_[0] = start_;
            pending_ = 1;
        } else if (summary.firstEnd[lane] >= 0) {
            // A chunk without a record end (inside one long quoted field) shares the
            // boundary of the next one that has one.
            std::size_t boundary = chunkBegin(k) + static_cast<std::size_t>(summary.firstEnd[lane]) + 1;
            for (std::size_t j = pending_; j <= k; ++j) boundaries_[j] = boundary;
            pending_ = k + 1;
        }
        state_ = summary.end[lane];
        ++chained_;
    }
    std::size_t total = chunksReady();
    if (complete_ && ready_ && chained_ == total && pending_ <= total) {
        boundaries_.resize(total + 1, unknown);
        for (std::size_t j = pending_; j <= total; ++j) boundaries_[j] = arrived_;
        pending_ = total + 1;
    }
}

void Blocks::stop(std::exception_ptr error) {
    if (!readError_) readError_ = error;
    stopped_ = complete_ = true;
    changed_.notify_all();
}

template <class Task>
bool Blocks::unlocked(std::unique_lock<std::mutex>& lock, Task task) {
    lock.unlock();
    std::exception_ptr error;
    try {
        task();
    } catch (...) {
        error = std::current_exception();
    }
    lock.lock();
    if (error) stop(error);
    return !error;
}

// Reads the next chunk, or what follows the reported size; false when there is
// nothing to read.
bool Blocks::takeRead(std::unique_lock<std::mutex>& lock) {
    if (!file_ || complete_) return false;
    const FileSource& file = *file_;
    if (reading_ < readDone_.size() && shortEnd_ == unknown) {
        std::size_t k = reading_++;
        std::size_t offset = k * chunk_, count = std::min(chunk_, file.reported - offset);
        std::size_t got = 0;
        if (!unlocked(lock, [&] {
                checkCancel();
                got = readAt(file.file, file.path, file.buffer + offset, offset, count);
            }))
            return true;
        readDone_[k] = true;
        if (got < count) shortEnd_ = std::min(shortEnd_, offset + got);
        while (readInRow_ < readDone_.size() && readDone_[readInRow_]) ++readInRow_;
        arrived_ = std::min(readInRow_ * chunk_, file.reported);
        // The file shrank while it was read: its content ends where it came back short.
        if (shortEnd_ != unknown && arrived_ >= shortEnd_) {
            arrived_ = shortEnd_;
            complete_ = true;
        }
        changed_.notify_all();
        return true;
    }
    if (tailTaken_ || readInRow_ < readDone_.size()) return false;
    // Whatever the file holds beyond the size it reported, up to the limit.
    tailTaken_ = true;
    std::size_t size = file.reported;
    if (!unlocked(lock, [&] {
            for (;;) {
                checkCancel();
                std::size_t room = file.limit + 1 - size;
                std::size_t got = readAt(file.file, file.path, file.buffer + size, size, std::min(chunk_, room));
                size += got;
                if (size > file.limit) throw Failure(file.tooLarge);
                if (got == 0) break;
                std::lock_guard grown(mutex_);
                arrived_ = size;
                changed_.notify_all();
            }
        }))
        return true;
    arrived_ = size;
    complete_ = true;
    changed_.notify_all();
    return true;
}

void Blocks::work() {
    try {
        takeTasks();
    } catch (...) {
        // Memory ran out between tasks: stop everyone rather than leave them waiting.
        std::lock_guard lock(mutex_);
        stop(std::current_exception());
    }
}

void Blocks::takeTasks() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopped_) return;
        if (prepare()) {
            advance();
            if (scanning_ + 1 < pending_) {
                std::size_t k = scanning_++;
                std::size_t begin = boundaries_[k], end = boundaries_[k + 1];
                if (parts_.size() < pending_ - 1) parts_.resize(pending_ - 1);
                lock.unlock();
                scanBlock(k, begin, end);
                lock.lock();
                continue;
            }
            if (summarizing_ < chunksReady()) {
                std::size_t k = summarizing_++;
                std::size_t begin = chunkBegin(k), end = chunkEnd(k);
                std::optional<Summary> summary;
                if (!unlocked(lock, [&] {
                        checkCancel();
                        summary = summarize(data_, begin, end, delimiter_);
                    }))
                    return;
                if (summaries_.size() <= k) summaries_.resize(k + 1);
                summaries_[k] = summary;
                changed_.notify_all();
                continue;
            }
        }
        if (takeRead(lock)) continue;
        if (complete_ && ready_ && chained_ == chunksReady() && scanning_ + 1 >= pending_) return;
        changed_.wait(lock);
    }
}

void Blocks::scanBlock(std::size_t k, std::size_t begin, std::size_t end) {
    Scanner scanner(delimiter_);
    Part part;
    try {
        scanner.scan(data_, begin, end);
    } catch (...) {
        part.error = std::current_exception();
    }
    part.lineRecords = scanner.lineRecords();
    part.table = scanner.take();
    std::unique_lock lock(mutex_);
    parts_[k] = std::move(part);
    if (parts_[k].error && isCancelled()) {
        stopped_ = true;
        changed_.notify_all();
    }
    if (!file_) return;
    // A file's text goes as its blocks are done, so that the text and the table it
    // becomes are not held whole at once: the run of done blocks around this one
    // needs none of its bytes any more (their summaries came before their boundaries).
    if (scanned_.size() <= k) scanned_.resize(parts_.size(), false);
    scanned_[k] = true;
    std::size_t first = k, last = k + 1;
    while (first > 0 && scanned_[first - 1]) --first;
    while (last < scanned_.size() && scanned_[last]) ++last;
    std::size_t from = first == 0 ? 0 : boundaries_[first], to = boundaries_[last];
    lock.unlock();
    file_->input.discard(from, to);
}

Grid Blocks::table(Workers& workers) {
    if (file_) file_->input.discard(0, file_->input.capacity());  // all scanned
    checkCancel();
    if (readError_) std::rethrow_exception(readError_);
    // In reading order: the record that passes the limit, or the block's own problem.
    std::size_t records = 0;
    std::vector<TableBuilder> tables;
    tables.reserve(parts_.size());
    for (Part& part : parts_) {
        if (records + part.lineRecords >= 100002) throw Failure("Select at most 100,000 records.");
        if (part.error) std::rethrow_exception(part.error);
        records += part.lineRecords;
        tables.push_back(std::move(part.table));
    }
    parts_.clear();
    TableBuilder joined = TableBuilder::join(tables, workers);
    tables.clear();
    return Grid::make(std::move(joined), &workers);
}

int scanThreads(std::size_t bytes) {
    return threadsFor(static_cast<std::int64_t>(bytes), static_cast<std::int64_t>(chunkBytes),
                      std::min(threadBudget(), mostThreads));
}

Grid scanOnce(std::string_view bytes) {
    Scanner scanner(chooseDelimiter(bytes));
    scanner.scan(bytes.data(), textStart(bytes), bytes.size());
    return Grid::make(scanner.take());
}

Grid run(Blocks& blocks, int threads) {
    Workers workers(std::max(threads, 1));
    workers.parallelFor(workers.size(), [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t part = begin; part < end; ++part) blocks.work();
    });
    return blocks.table(workers);
}

}  // namespace

Grid read(std::string_view bytes) {
    if (bytes.size() < 2 * chunkBytes) return scanOnce(bytes);
    return readBlocks(bytes, chunkBytes, scanThreads(bytes.size()));
}

Grid readBlocks(std::string_view bytes, std::size_t chunk, int threads) {
    Blocks blocks(bytes.data(), bytes.size(), std::max<std::size_t>(chunk, 1));
    return run(blocks, threads);
}

Grid readFile(const std::filesystem::path& path, std::size_t limit, const std::string& tooLarge) {
    FileHandle file = openRegularFile(path);
    const std::size_t reported = reportedSize(file, path, limit, tooLarge);
    // Room for one byte beyond the limit, which tells a file at the limit from a larger one.
    InputBuffer buffer(limit + 1);
    if (reported < 2 * chunkBytes) {
        std::size_t size = readPieces(file, path, buffer.data(), limit, tooLarge, chunkBytes);
        return read(std::string_view(buffer.data(), size));
    }
    FileSource source{file, path, buffer, buffer.data(), reported, limit, tooLarge};
    Blocks blocks(source, chunkBytes);
    return run(blocks, scanThreads(reported));
}

}  // namespace lorvane::csv
