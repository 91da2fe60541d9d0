/*
 * Turns gathered cells into a table with a profile for every column. Cell text lies in one run of
 * bytes, and a cell is known only by its end, counted from the start of its row. TableBuilder
 * appends cells, and endRecord or discardRecord settles each record. Grid::make then checks the
 * shape, drops empty rows, pads short ones, packs the ends and profiles the columns, in that
 * order, because packing and profiling find cells by row times width. Once packed, the store is
 * only read, so columns can be profiled in parallel.
 */
#include "Data/Grid.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <sys/mman.h>
#include <limits>
#include <unordered_set>

#include "Base/Cancel.hpp"
#include "Base/Failure.hpp"
#include "Base/Numbers.hpp"
#include "Base/Unicode.hpp"
#include "Base/Workers.hpp"

namespace lorvane {

// The literal is split after \x93 because a hex escape takes in every hex digit that follows, so
// the 1 of 100,000 would join it.
const char* const tableLimitMessage = "Use a header and 1\xE2\x80\x93" "100,000 rows, with up to 512 columns.";

namespace {

// Non-empty cells examined per column. Kind, typical value, choices and range rest on these alone;
// only the constant check reads further.
constexpr std::size_t sampleLimit = 3000;
constexpr std::size_t choiceLimit = 200;

// Expects the key in lower case with underscores turned into spaces: "Customer_ID" arrives as
// "customer id" and matches, while "paid" does not.
bool identifierName(const std::string& key) {
    static const char* const names[] = {"id", "sku", "uuid", "email", "phone", "code"};
    for (const char* name : names)
        if (key == name) return true;
    return key.size() >= 3 && key.ends_with(" id");
}

Column profile(std::string name, const CellStore& store, std::size_t width, std::size_t height, std::size_t column) {
    // Store row 0 is the header, so data row r is store row r + 1.
    auto cellAt = [&](std::size_t r) { return store.row(r + 1, width)[column]; };
    std::vector<std::string_view> sample;
    sample.reserve(std::min(height, sampleLimit));
    std::size_t scanned = 0;
    // `scanned` counts the rows visited, empty ones included, so the constant check below can
    // resume exactly where sampling stopped.
    for (; scanned < height && sample.size() < sampleLimit; ++scanned) {
        auto cell = cellAt(scanned);
        if (!cell.empty()) sample.push_back(cell);
    }

    Column result;
    result.name = std::move(name);

    // Sorted with the first eight bytes as one big-endian number, so most
    // comparisons are a single integer compare.
    std::vector<std::pair<std::uint64_t, std::string_view>> keyed;
    keyed.reserve(sample.size());
    for (auto value : sample) {
        // Short values are padded with zero bytes: "ab" gives 0x6162000000000000. The unsigned
        // cast keeps bytes from 0x80 up from spilling sign bits over the key, and matches the
        // order string_view compares in.
        std::uint64_t key = 0;
        for (std::size_t b = 0; b < 8; ++b)
            key = (key << 8) | (b < value.size() ? static_cast<unsigned char>(value[b]) : 0u);
        keyed.emplace_back(key, value);
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        // Equal keys of texts up to eight bytes: the shorter one is the prefix.
        if (a.second.size() <= 8 && b.second.size() <= 8) return a.second.size() < b.second.size();
        return a.second < b.second;
    });
    // Equal values are neighbours after the sort, so one pass gives the distinct values in byte
    // order with their frequencies.
    std::vector<std::pair<std::string_view, std::size_t>> counts;
    for (const auto& [key, value] : keyed) {
        if (!counts.empty() && counts.back().first == value) ++counts.back().second;
        else counts.emplace_back(value, 1);
    }

    std::vector<double> numbers;
    numbers.reserve(sample.size());
    std::size_t markers = 0;
    // number() is asked first, so a text it accepts is never counted as a marker as well.
    for (auto value : sample) {
        if (auto n = number(value)) numbers.push_back(*n);
        else markers += isMissingMarker(value);
    }
    std::sort(numbers.begin(), numbers.end());

    std::string key = lower(result.name);
    std::replace(key.begin(), key.end(), '_', ' ');

    // Every value a date or a missing marker, and at least one date.
    auto allDates = [&] {
        bool any = false;
        for (auto value : sample) {
            if (dateDay(value)) any = true;
            else if (!isMissingMarker(value)) return false;
        }
        return any;
    };
    auto longText = [&] {
        // Uses the first 100 sampled values in row order: with 100 values, more than 3,200
        // characters in total make a text column. An empty sample compares 0 with 0 and is not
        // long.
        std::size_t m = std::min<std::size_t>(sample.size(), 100), chars = 0;
        for (std::size_t i = 0; i < m; ++i) chars += scalarCount(sample[i]);
        return chars > 32 * m;
    };

    // The order decides: a name match wins over the contents, so an "id" column full of numbers is
    // an identifier. A number column needs each sampled value to be a number or a marker (2,998
    // numbers and 2 markers make 3,000), and at least one number.
    if (identifierName(key)) result.kind = Kind::identifier;
    else if (!numbers.empty() && numbers.size() + markers == sample.size()) result.kind = Kind::number;
    else if (!sample.empty() && allDates()) result.kind = Kind::date;
    else if (longText()) result.kind = Kind::text;
    else if (key.find("description") != std::string::npos) result.kind = Kind::text;
    else result.kind = Kind::category;

    switch (result.kind) {
        // The upper middle for an even count: of four sorted numbers, the third.
        case Kind::number: result.typical = doubleText(numbers[numbers.size() / 2]); break;
        case Kind::category:
            if (!counts.empty()) {
                auto best = counts.begin();
                // The strict comparison keeps the earliest of equally frequent values, which is
                // the smallest in byte order.
                for (auto it = counts.begin(); it != counts.end(); ++it)
                    if (it->second > best->second) best = it;
                result.typical = std::string(best->first);
            }
            break;
        case Kind::date: break;  // the middle of the values, below
        case Kind::text:
        case Kind::identifier: break;
    }

    // The distinct values: in a number or date column a missing marker is none of them.
    if (result.kind == Kind::number || result.kind == Kind::date)
        std::erase_if(counts, [](const auto& count) { return isMissingMarker(count.first); });
    // The markers have to be erased first, or one could land in the middle. This is the middle of
    // the distinct values in text order, regardless of how often each occurs.
    if (result.kind == Kind::date) result.typical = std::string(counts[counts.size() / 2].first);

    if (counts.size() >= 2) {
        result.constant = false;
    } else if (counts.empty()) {
        // Sampling stops early only when the sample is full, so an empty sample means that every
        // row was visited and found empty.
        result.constant = true;
    } else {
        result.constant = true;
        auto first = counts.front().first;
        // One distinct value in the sample does not settle it: after 3,000 times "x", a "y" in a
        // later row still makes the column vary. Missing cells do not count as a difference.
        for (std::size_t r = scanned; r < height && result.constant; ++r) {
            auto cell = cellAt(r);
            if (cell != first && !isMissing(cell, result.kind)) result.constant = false;
        }
    }

    // The choices kept are the first in byte order, not the most frequent.
    std::size_t keep = std::min(counts.size(), choiceLimit);
    result.choices.reserve(keep);
    for (std::size_t i = 0; i < keep; ++i) result.choices.emplace_back(counts[i].first);
    // The range is set whenever the sample holds a number, whatever kind was chosen.
    if (!numbers.empty()) {
        result.low = numbers.front();
        result.high = numbers.back();
    }
    return result;
}

}  // namespace

// Ignores surrounding white space and ASCII case: " N/A " matches "n/a". Blank text is not a
// marker.
bool isMissingMarker(std::string_view text) noexcept {
    constexpr std::string_view space = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return false;
    text = text.substr(first, text.find_last_not_of(space) - first + 1);
    // Sizes the buffer below and has to cover the longest entry in `markers`; a longer entry could
    // never match.
    constexpr std::size_t longest = 8;
    if (text.size() > longest) return false;
    char folded[longest];
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        folded[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const std::string_view key(folded, text.size());
    static constexpr std::string_view markers[] = {
        "na",   "n/a",  "#n/a",  "#n/a n/a", "#na",     "<na>",     "nan", "-nan", "null", "none", "missing",
        "1.#ind", "-1.#ind", "1.#qnan", "-1.#qnan", "?", "-", "--", "."};
    for (std::string_view marker : markers)
        if (key == marker) return true;
    return false;
}

// An empty cell is missing in every kind, a marker only in number and date columns: "none" in a
// category column is a value like others.
bool isMissing(std::string_view cell, Kind kind) noexcept {
    if (cell.empty()) return true;
    return (kind == Kind::number || kind == Kind::date) && isMissingMarker(cell);
}

std::vector<std::string> RowView::strings() const {
    std::vector<std::string> out;
    out.reserve(size_);
    for (std::size_t i = 0; i < size_; ++i) out.emplace_back((*this)[i]);
    return out;
}

namespace tableMemory {

namespace {
// Blocks from 1 MiB on are mapped apart: freed, they go back to the system at once. From
// the heap, a block a helper thread freed would stay resident in that thread's heap, which
// neither trimming nor the heap's own shrinking returns.
constexpr std::size_t page = 4096;
// take and give both choose between heap and mapping by this size, so they must keep using the
// same threshold.
constexpr std::size_t mappedFrom = std::size_t(1) << 20;
// Large tables are held in huge pages: a 200 MB import otherwise spends a noticeable share
// of its time faulting in 4 KiB pages.
constexpr std::size_t huge = std::size_t(2) << 20;
constexpr std::size_t hugeFrom = 2 * huge;

// Rounds up to whole pages: 5 MiB becomes 6 MiB. Rounding a rounded size changes nothing, so give
// finds the same length from the size asked for or the size take returned.
std::size_t mappedSize(std::size_t bytes) {
    std::size_t unit = bytes >= hugeFrom ? huge : page;
    return (bytes + unit - 1) / unit * unit;
}
}  // namespace

// `bytes` comes back as the usable size, rounded up for mapped blocks. Throws std::bad_alloc on
// failure.
void* take(std::size_t& bytes) {
    if (bytes < mappedFrom) {
        // malloc(0) may return null, which would look like a failure, hence at least one byte.
        void* block = std::malloc(std::max<std::size_t>(bytes, 1));
        if (!block) throw std::bad_alloc();
        return block;
    }
    bytes = mappedSize(bytes);
    // Tested after rounding: a request just under 4 MiB rounds up to 4 MiB and takes the huge-page
    // path.
    if (bytes < hugeFrom) {
        void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) throw std::bad_alloc();
        return block;
    }
    // Mapped a huge page longer, then cut to huge-page boundaries on both sides.
    void* mapping = ::mmap(nullptr, bytes + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) throw std::bad_alloc();
    auto start = reinterpret_cast<std::uintptr_t>(mapping);
    // With 4 MiB wanted and a mapping from 5 to 11 MiB, the block starts at 6; 5 to 6 and 10 to 11
    // are unmapped. If the start is already aligned, only the tail goes.
    std::uintptr_t aligned = (start + huge - 1) / huge * huge;
    if (aligned > start) ::munmap(mapping, aligned - start);
    if (std::uintptr_t end = start + bytes + huge; end > aligned + bytes)
        ::munmap(reinterpret_cast<void*>(aligned + bytes), end - aligned - bytes);
    // The result of madvise is not checked, since the block is usable with small pages too.
    auto* block = reinterpret_cast<void*>(aligned);
    ::madvise(block, bytes, MADV_HUGEPAGE);
    return block;
}

// `bytes` must be the size passed to take or the one it returned, as it selects free or munmap and
// the length to unmap.
void give(void* block, std::size_t bytes) noexcept {
    if (!block) return;
    if (bytes < mappedFrom) std::free(block);
    else ::munmap(block, mappedSize(bytes));
}

}  // namespace tableMemory

void ByteBuffer::regrow(std::size_t capacity) {
    // `capacity` must be at least size_. Free may receive it before or after take rounds it up, as
    // argument order is unspecified; mappedSize gives the same for both. If take throws, the old
    // block is untouched.
    std::unique_ptr<char, Free> grown(static_cast<char*>(tableMemory::take(capacity)), Free{capacity});
    if (size_) std::memcpy(grown.get(), data_.get(), size_);
    data_ = std::move(grown);
    capacity_ = capacity;
}

// Packs the 16-bit ends into 8-bit offsets from a 16-bit start per group of cells: with start 300,
// ends 310 and 340 become 10 and 40. It is all or nothing: one offset above 255 keeps the whole
// table in 16 bits. Every row must already have `width` cells.
void CellStore::group(std::size_t width, Workers* workers) {
    if (wide || grouped || width == 0) return;
    const std::size_t rows = rowStarts.size() - 1, groups = (width + cellGroup - 1) / cellGroup;
    ends8.resize(rows * width);
    groupStarts.resize(rows * groups);
    // Shared by the tasks only to stop early. A task that sees the change late merely packs rows
    // that are thrown away, so relaxed loads suffice.
    std::atomic<bool> fits = true;
    auto groupRows = [&](std::int64_t first, std::int64_t last) {
        for (auto r = static_cast<std::size_t>(first); r < static_cast<std::size_t>(last) && fits.load(std::memory_order_relaxed); ++r) {
            const std::uint16_t* from = ends16.data() + r * width;
            std::uint8_t* to = ends8.data() + r * width;
            std::uint16_t* starts = groupStarts.data() + r * groups;
            bool rowFits = true;
            for (std::size_t g = 0; g < groups; ++g) {
                const std::size_t begin = g * cellGroup, end = std::min(begin + cellGroup, width);
                // The end of the cell before the group. Ends never fall within a row, so the
                // offsets below cannot be negative.
                const std::uint16_t start = begin ? from[begin - 1] : 0;
                starts[g] = start;
                for (std::size_t c = begin; c < end; ++c) {
                    const unsigned offset = static_cast<unsigned>(from[c] - start);
                    rowFits &= offset <= 0xFF;
                    to[c] = static_cast<std::uint8_t>(offset);
                }
            }
            if (!rowFits) fits = false;
        }
    };
    if (workers) workers->parallelFor(static_cast<std::int64_t>(rows), groupRows);
    else groupRows(0, static_cast<std::int64_t>(rows));
    if (!fits) {
        // Assigning a fresh object releases the memory, which clear() would keep.
        ends8 = decltype(ends8)();
        groupStarts = decltype(groupStarts)();
        return;
    }
    ends16 = decltype(ends16)();
    grouped = true;
}

// rowStarts has one entry more than there are finished records; its last entry is where the open
// record starts.
TableBuilder::TableBuilder() { store_.rowStarts.push_back(0); }

// The first call converts all earlier ends to 32 bits, and the table stays wide from then on, even
// if the record that caused it is discarded.
void TableBuilder::addWide(std::uint64_t end) {
    if (!store_.wide) {
        store_.ends32.assign(store_.ends16.begin(), store_.ends16.end());
        store_.ends16.clear();
        store_.ends16.shrink_to_fit();
        store_.wide = true;
    }
    if (end > 0xFFFFFFFFu) throw Failure(tableLimitMessage);
    store_.ends32.push_back(static_cast<std::uint32_t>(end));
    ++cells_;
}

// Gives the same cells as calling add for each span, but makes room once for all. `readable` is
// the number of bytes that may be read from `base`; it limits the fixed 16-byte copies.
void TableBuilder::addSpans(const char* base, std::size_t readable, const Span* spans, std::size_t count) {
    std::size_t total = 0;
    for (std::size_t k = 0; k < count; ++k) total += spans[k].length;
    const std::uint64_t rowStart = store_.rowStarts.back();
    const std::size_t size = store_.bytes.size();
    // Only the last new end needs checking, as it is the largest. A row of 65,500 bytes gaining 40
    // would end at 65,540, above 65,535, so the cells go one by one through add.
    if (store_.wide || size + total - rowStart > 0xFFFF) {
        for (std::size_t k = 0; k < count; ++k) add(std::string_view(base + spans[k].start, spans[k].length));
        return;
    }
    // The 16 extra bytes take the overrun of a fixed-size copy at the last cell; grow() below
    // counts only the real ones.
    char* out = store_.bytes.tail(total + 16);
    std::size_t first = store_.ends16.size();
    store_.ends16.resize(first + count);
    std::uint16_t* ends = store_.ends16.data() + first;
    auto end = static_cast<std::uint16_t>(size - rowStart);
    for (std::size_t k = 0; k < count; ++k) {
        // Short cells copy as one fixed 16-byte move (the slack is overwritten later).
        if (spans[k].length <= 16 && spans[k].start + 16 <= readable) std::memcpy(out, base + spans[k].start, 16);
        else std::memcpy(out, base + spans[k].start, spans[k].length);
        out += spans[k].length;
        end = static_cast<std::uint16_t>(end + spans[k].length);
        ends[k] = end;
    }
    store_.bytes.grow(total);
    cells_ += count;
}

void TableBuilder::endRecord() {
    rowCells_.push_back(static_cast<std::uint32_t>(cells_ - recordCell_));
    recordCell_ = cells_;
    store_.rowStarts.push_back(store_.bytes.size());
}

// Rolls bytes, ends and cell count back to the last endRecord. The scanner uses it for blank
// lines, which arrive as a single empty field.
void TableBuilder::discardRecord() {
    store_.bytes.shrink(store_.rowStarts.back());
    if (store_.wide) store_.ends32.resize(recordCell_);
    else store_.ends16.resize(recordCell_);
    cells_ = recordCell_;
}

void TableBuilder::addRecord(const std::vector<std::string>& cells) {
    for (const auto& cell : cells) add(cell);
    endRecord();
}

Grid Grid::make(const std::vector<std::vector<std::string>>& rows) {
    TableBuilder table;
    for (const auto& row : rows) table.addRecord(row);
    return make(std::move(table));
}

Grid Grid::make(TableBuilder&& table, Workers* workers) {
    const auto& counts = table.rowCells_;
    // The count includes the header and rows that are later dropped as empty, so 100,001 records
    // is the most accepted.
    if (counts.size() < 2 || counts.size() > 100001 || counts[0] < 1 || counts[0] > 512) throw Failure(tableLimitMessage);
    const std::size_t width = counts[0];
    for (auto n : counts)
        if (n > width) throw Failure("Some rows have more fields than the header. Check the delimiter.");

    // Keep rows with a non-empty cell and pad short rows with empty cells. Only the
    // row starts and the cell ends change: dropped rows hold no bytes.
    CellStore& store = table.store_;
    bool reshape = false;
    std::size_t kept = 0;
    for (std::size_t r = 1; r < counts.size(); ++r) {
        // A row without bytes has only empty cells, however many there are.
        bool any = store.rowEnd(r) > store.rowStarts[r];
        kept += any;
        if (!any || counts[r] != width) reshape = true;
    }
    if (kept == 0) throw Failure("No records in this table.");
    if (reshape) {
        auto lay = [&](auto& ends) {
            using End = typename std::decay_t<decltype(ends)>::value_type;
            std::decay_t<decltype(ends)> laid;
            laid.reserve((kept + 1) * width);
            decltype(store.rowStarts) starts;
            starts.reserve(kept + 2);
            // Index of row r's first cell in the old ends; it must advance past dropped rows too.
            std::size_t k = 0;
            for (std::size_t r = 0; r < counts.size(); ++r) {
                bool any = r == 0 || store.rowEnd(r) > store.rowStarts[r];
                if (any) {
                    starts.push_back(store.rowStarts[r]);
                    for (std::size_t c = 0; c < counts[r]; ++c) laid.push_back(ends[k + c]);
                    // Padding repeats the last end, giving cells of length zero: with width 4,
                    // ends 3 and 5 become 3, 5, 5, 5.
                    End last = counts[r] ? ends[k + counts[r] - 1] : End(0);
                    for (std::size_t c = counts[r]; c < width; ++c) laid.push_back(last);
                }
                k += counts[r];
            }
            starts.push_back(store.rowStarts.back());
            // Replaced only after the loop, which still reads the old ends and row starts.
            ends = std::move(laid);
            store.rowStarts = std::move(starts);
        };
        if (store.wide) lay(store.ends32);
        else lay(store.ends16);
    }

    // Has to follow the reshaping, since it finds a row's cells at r * width.
    store.group(width, workers);

    auto cells = std::make_shared<Cells>();
    cells->width = width;
    cells->height = kept;
    cells->store = std::move(store);
    const CellStore& held = cells->store;

    // Names depend on the names before them; each profile only on its own column.
    std::vector<std::string> names(width);
    // Holds lower-case names, so columns differ by more than ASCII case: headers "Name", "name"
    // and "" become "Name", "name (2)" and "Column 3".
    std::unordered_set<std::string> taken;
    const RowView headers = held.row(0, width);
    for (std::size_t i = 0; i < width; ++i) {
        std::string_view header = headers[i];
        std::string name = header.empty() ? "Column " + std::to_string(i + 1) : std::string(header);
        while (taken.count(lower(name))) name += " (" + std::to_string(i + 1) + ")";
        taken.insert(lower(name));
        names[i] = std::move(name);
    }
    Grid grid;
    grid.columns.resize(width);
    // Each index moves its own name and fills its own column, already allocated above, so the
    // tasks need no lock.
    auto profileColumns = [&](std::int64_t first, std::int64_t last) {
        for (auto i = static_cast<std::size_t>(first); i < static_cast<std::size_t>(last); ++i) {
            checkCancel();
            grid.columns[i] = profile(std::move(names[i]), held, width, kept, i);
        }
    };
    if (workers) workers->parallelFor(static_cast<std::int64_t>(width), profileColumns);
    else profileColumns(0, static_cast<std::int64_t>(width));
    grid.cells_ = std::move(cells);
    return grid;
}

std::vector<std::vector<std::string>> Grid::rows() const {
    std::vector<std::vector<std::string>> out;
    out.reserve(rowCount());
    for (std::size_t r = 0; r < rowCount(); ++r) out.push_back(row(r).strings());
    return out;
}

std::vector<std::string> Grid::names() const {
    std::vector<std::string> out;
    for (const auto& column : columns) out.push_back(column.name);
    return out;
}

std::vector<std::string> Grid::defaults() const {
    std::vector<std::string> out;
    for (const auto& column : columns) out.push_back(column.typical);
    return out;
}

// Compares cell texts, not their storage, so a packed table can equal one with wider ends. Equal
// columns also mean equal column counts, which the inner loop relies on.
bool Grid::operator==(const Grid& other) const {
    if (columns != other.columns || rowCount() != other.rowCount()) return false;
    for (std::size_t r = 0; r < rowCount(); ++r)
        for (std::size_t c = 0; c < columnCount(); ++c)
            if (cell(r, c) != other.cell(r, c)) return false;
    return true;
}

}  // namespace lorvane
