#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Base/RawValues.hpp"

namespace lorvane {

class Workers;

// A row as text cells, one per column.
using Row = std::vector<std::string>;

// The message of a table outside the limits: a header, 1 to 100,000 rows, up to 512 columns.
extern const char* const tableLimitMessage;

// How a column is read; stored by these lower-case names, in this order.
enum class Kind { number, category, date, text, identifier };
inline constexpr RawValue<Kind> kindValues[] = {
    {Kind::number, "number"}, {Kind::category, "category"}, {Kind::date, "date"},
    {Kind::text, "text"},     {Kind::identifier, "identifier"}};
constexpr const auto& rawValues(Kind) noexcept { return kindValues; }
inline constexpr auto allKinds = valuesOf(kindValues);

// Texts that data tools write for a missing value ("NA", "NULL", "?", "-", ...), after
// trimming and in any letter case.
bool isMissingMarker(std::string_view text) noexcept;
// Whether a cell of a column of this kind holds no value: it is empty, or it is a missing
// marker in a number or date column. Other kinds keep every text as a value ("NA" may be a
// region's code). The cell itself keeps its text.
bool isMissing(std::string_view cell, Kind kind) noexcept;

// The profile of one column.
struct Column {
    std::string name;
    Kind kind = Kind::category;
    std::vector<std::string> choices;  // first 200 sorted distinct sampled values (never a missing marker
                                       // of a number or date column)
    std::string typical;
    std::optional<double> low;
    std::optional<double> high;
    bool constant = false;

    bool operator==(const Column&) const = default;
};

// Cells of a grid row stored grouped: cells in groups of this many, each cell's end one byte
// from its group's start.
inline constexpr std::size_t cellGroup = 16;

// One row as held by a grid or by a plain list of strings; cheap to copy, never owns.
class RowView {
public:
    RowView() = default;
    RowView(const std::vector<std::string>& cells) : strings_(cells.data()), size_(cells.size()) {}  // NOLINT
    // Cells of a grid row: the row's bytes and each cell's end relative to them.
    RowView(const char* bytes, const std::uint16_t* ends, std::size_t size) : bytes_(bytes), ends16_(ends), size_(size) {}
    RowView(const char* bytes, const std::uint32_t* ends, std::size_t size) : bytes_(bytes), ends32_(ends), size_(size) {}
    // Grouped: each group's start relative to the row's bytes, each cell's end relative to that.
    RowView(const char* bytes, const std::uint8_t* ends, const std::uint16_t* groupStarts, std::size_t size)
        : bytes_(bytes), ends16_(groupStarts), ends8_(ends), size_(size) {}

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::string_view operator[](std::size_t i) const noexcept {
        if (strings_) return strings_[i];
        std::size_t begin, end;
        if (ends8_) {
            std::size_t start = ends16_[i / cellGroup];
            begin = i % cellGroup ? start + ends8_[i - 1] : start;
            end = start + ends8_[i];
        } else if (ends16_) {
            begin = i ? ends16_[i - 1] : 0;
            end = ends16_[i];
        } else {
            begin = i ? ends32_[i - 1] : 0;
            end = ends32_[i];
        }
        return std::string_view(bytes_ + begin, end - begin);
    }
    // The cell, or the empty text for an index outside the row (indices from stored files).
    std::string_view at(std::ptrdiff_t i) const noexcept {
        return i >= 0 && static_cast<std::size_t>(i) < size_ ? (*this)[static_cast<std::size_t>(i)] : std::string_view();
    }
    bool has(std::ptrdiff_t i) const noexcept { return i >= 0 && static_cast<std::size_t>(i) < size_; }
    std::vector<std::string> strings() const;

    class Iterator {
    public:
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        Iterator() = default;
        Iterator(const RowView* row, std::size_t i) : row_(row), i_(i) {}
        std::string_view operator*() const { return (*row_)[i_]; }
        Iterator& operator++() { ++i_; return *this; }
        Iterator operator++(int) { auto old = *this; ++i_; return old; }
        bool operator==(const Iterator& o) const { return i_ == o.i_; }

    private:
        const RowView* row_ = nullptr;
        std::size_t i_ = 0;
    };
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size_}; }

private:
    const std::string* strings_ = nullptr;
    const char* bytes_ = nullptr;
    const std::uint16_t* ends16_ = nullptr;  // the group starts when grouped
    const std::uint32_t* ends32_ = nullptr;
    const std::uint8_t* ends8_ = nullptr;
    std::size_t size_ = 0;
};

// Memory for table storage. Blocks from a megabyte on are mapped apart from the allocator's
// heaps (in huge pages from some megabytes on), so that an import's blocks go back to the
// system once joined, whatever the allocator keeps for reuse; smaller ones come from the heap. `take` may round `bytes` up
// (the block holds that many); `give` takes the same count back, rounded or not.
namespace tableMemory {
void* take(std::size_t& bytes);
void give(void* block, std::size_t bytes) noexcept;
}  // namespace tableMemory

// Table memory for vectors of plain numbers. Growing a vector leaves the new elements
// unset (every user writes them), so memory is touched only where it is written.
template <class T>
struct TableAllocator {
    using value_type = T;
    TableAllocator() = default;
    template <class U>
    TableAllocator(const TableAllocator<U>&) noexcept {}  // NOLINT
    T* allocate(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_alloc();
        std::size_t bytes = n * sizeof(T);
        return static_cast<T*>(tableMemory::take(bytes));
    }
    void deallocate(T* p, std::size_t n) noexcept { tableMemory::give(p, n * sizeof(T)); }
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const TableAllocator<U>&) const noexcept { return true; }
};

// Growable bytes whose reserved room is never touched until written (so a large
// reservation costs address space, not memory).
class ByteBuffer {
public:
    const char* data() const noexcept { return data_.get(); }
    std::size_t size() const noexcept { return size_; }
    void reserve(std::size_t capacity) {
        if (capacity > capacity_) regrow(capacity);
    }
    // Appends up to 16 bytes, reading 16 from `bytes` (the caller guarantees they exist).
    void appendShort(const char* bytes, std::size_t n) {
        if (n > 16 || size_ + 16 > capacity_) return append(bytes, n);
        std::memcpy(data_.get() + size_, bytes, 16);
        size_ += n;
    }
    void append(const char* bytes, std::size_t n) {
        if (size_ + n > capacity_) regrow(std::max(size_ + n, capacity_ * 2 + 64));
        if (n) std::memcpy(data_.get() + size_, bytes, n);
        size_ += n;
    }
    void shrink(std::size_t size) noexcept {
        if (size < size_) size_ = size;
    }
    // Room for n more bytes at the end, to be filled by the caller and then taken
    // with grow(n).
    char* tail(std::size_t n) {
        if (size_ + n > capacity_) regrow(std::max(size_ + n, capacity_ * 2 + 64));
        return data_.get() + size_;
    }
    void grow(std::size_t n) noexcept { size_ += n; }

private:
    void regrow(std::size_t capacity);
    struct Free {
        std::size_t bytes;  // as taken (value-initialized by an empty buffer)
        void operator()(char* p) const noexcept { tableMemory::give(p, bytes); }
    };
    std::unique_ptr<char, Free> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Cell storage shared by the builder and the grid: all cell bytes row after row,
// each row's first byte, and each cell's end relative to its row (two bytes a cell
// while every row is shorter than 64 KiB, four bytes otherwise). A grid's rows of equal
// width are grouped when they allow it: one byte a cell (its end from its group's start)
// and two bytes a group of cellGroup cells (its start in the row), while no group of
// cells holds more than 255 bytes.
struct CellStore {
    ByteBuffer bytes;
    std::vector<std::uint64_t, TableAllocator<std::uint64_t>> rowStarts;  // one per row, plus the end
    std::vector<std::uint16_t, TableAllocator<std::uint16_t>> ends16;
    std::vector<std::uint32_t, TableAllocator<std::uint32_t>> ends32;
    std::vector<std::uint8_t, TableAllocator<std::uint8_t>> ends8;
    std::vector<std::uint16_t, TableAllocator<std::uint16_t>> groupStarts;
    bool wide = false;
    bool grouped = false;

    std::uint64_t rowEnd(std::size_t r) const { return rowStarts[r + 1]; }
    // Row r (the header is row 0) of a store whose rows all have `width` cells.
    RowView row(std::size_t r, std::size_t width) const noexcept {
        const char* start = bytes.data() + rowStarts[r];
        if (grouped)
            return RowView(start, ends8.data() + r * width, groupStarts.data() + r * ((width + cellGroup - 1) / cellGroup),
                           width);
        return wide ? RowView(start, ends32.data() + r * width, width) : RowView(start, ends16.data() + r * width, width);
    }
    // Groups the cells of rows that all have `width` cells, when they allow it (on the
    // workers when given).
    void group(std::size_t width, Workers* workers);
};

// Collects records cell by cell for Grid::make without one string per cell.
class TableBuilder {
public:
    TableBuilder();
    // Room for a text of this many bytes (reserved, not touched).
    void reserveFor(std::size_t bytes) {
        store_.bytes.reserve(bytes + 16);
        store_.ends16.reserve(bytes / 2 + 16);
    }
    // Appends a cell to the current record.
    void add(std::string_view cell) {
        store_.bytes.append(cell.data(), cell.size());
        endCell();
    }
    // The same for a cell from which 16 bytes can be read.
    void addShort(std::string_view cell) {
        store_.bytes.appendShort(cell.data(), cell.size());
        endCell();
    }
    // Appends plain cells of one record, each a span of `base`: the reader's batch of
    // a block. Equivalent to add() of each, with the builder's state held in locals.
    struct Span {
        std::uint32_t start;
        std::uint32_t length;
    };
    // `readable`: bytes of `base` that may be read (each span may be read 16 bytes long
    // while that stays inside).
    void addSpans(const char* base, std::size_t readable, const Span* spans, std::size_t count);
    void endRecord();                 // closes the current record (even when it has no cells)
    void discardRecord();             // forgets the cells of the current, unclosed record
    std::size_t records() const noexcept { return rowCells_.size(); }
    std::size_t cellsInRecord() const noexcept { return cells_ - recordCell_; }
    void addRecord(const std::vector<std::string>& cells);
    // The records of the parts one after another, as if added to one builder; every
    // part's records must be closed. The parts are copied on the workers.
    static TableBuilder join(std::vector<TableBuilder>& parts, Workers& workers);

private:
    friend class Grid;
    [[gnu::always_inline]] void endCell() {
        std::uint64_t end = store_.bytes.size() - store_.rowStarts.back();
        if (!store_.wide && end <= 0xFFFF) {
            store_.ends16.push_back(static_cast<std::uint16_t>(end));
            ++cells_;
        } else {
            addWide(end);
        }
    }
    void addWide(std::uint64_t end);
    CellStore store_;
    std::vector<std::uint32_t> rowCells_;
    std::size_t cells_ = 0;
    std::size_t recordCell_ = 0;
};

// A typed table: column profiles and data rows, immutable storage shared by copies.
class Grid {
public:
    std::vector<Column> columns;

    Grid() = default;  // the empty grid: no table loaded

    // Enforces the limits, drops empty rows, pads short rows, names and profiles the
    // columns (on the workers when given). The first record is the header. Throws
    // Failure or Cancelled.
    static Grid make(TableBuilder&& table, Workers* workers = nullptr);
    static Grid make(const std::vector<std::vector<std::string>>& rows);

    std::size_t rowCount() const noexcept { return cells_ ? cells_->height : 0; }
    std::size_t columnCount() const noexcept { return columns.size(); }
    bool empty() const noexcept { return columns.empty(); }

    RowView row(std::size_t r) const noexcept { return cells_->store.row(r + 1, cells_->width); }
    std::string_view cell(std::size_t r, std::size_t c) const noexcept { return row(r)[c]; }
    std::vector<std::vector<std::string>> rows() const;  // a copy of every data row

    std::vector<std::string> names() const;
    std::vector<std::string> defaults() const;

    bool operator==(const Grid& other) const;

private:
    struct Cells {
        CellStore store;  // the header is row 0
        std::size_t width = 0;
        std::size_t height = 0;  // data rows
    };
    std::shared_ptr<const Cells> cells_;
};

}  // namespace lorvane
