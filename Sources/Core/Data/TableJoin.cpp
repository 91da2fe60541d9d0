#include <algorithm>
#include <cstring>

#include "Base/Workers.hpp"
#include "Data/Grid.hpp"

namespace lorvane {

TableBuilder TableBuilder::join(std::vector<TableBuilder>& parts, Workers& workers) {
    if (parts.size() == 1) return std::move(parts.front());
    // Where each part goes: cell ends are relative to their row, so they copy as they
    // are; row starts move by the bytes before the part.
    const std::size_t n = parts.size();
    std::vector<std::size_t> byteAt(n + 1, 0), cellAt(n + 1, 0), recordAt(n + 1, 0);
    bool wide = false;
    for (std::size_t i = 0; i < n; ++i) {
        const TableBuilder& part = parts[i];
        byteAt[i + 1] = byteAt[i] + part.store_.bytes.size();
        cellAt[i + 1] = cellAt[i] + part.cells_;
        recordAt[i + 1] = recordAt[i] + part.rowCells_.size();
        wide = wide || part.store_.wide;
    }
    TableBuilder out;
    CellStore& store = out.store_;
    store.wide = wide;
    char* bytes = store.bytes.tail(byteAt[n] + 16);

    // The cell bytes on every thread but one, which meanwhile sizes the other arrays
    // (sizing them writes them once: better beside the copies than before them).
    workers.parallelFor(static_cast<std::int64_t>(n + 1), [&](std::int64_t begin, std::int64_t end) {
        for (auto task = static_cast<std::size_t>(begin); task < static_cast<std::size_t>(end); ++task) {
            if (task == n) {
                store.rowStarts.resize(recordAt[n] + 1);
                if (wide) store.ends32.resize(cellAt[n]);
                else store.ends16.resize(cellAt[n]);
                out.rowCells_.resize(recordAt[n]);
                continue;
            }
            ByteBuffer& from = parts[task].store_.bytes;
            if (from.size()) std::memcpy(bytes + byteAt[task], from.data(), from.size());
            from = ByteBuffer();  // copied: the joined table and its parts are never all there at once
        }
    });
    workers.parallelFor(static_cast<std::int64_t>(n), [&](std::int64_t begin, std::int64_t end) {
        for (auto i = static_cast<std::size_t>(begin); i < static_cast<std::size_t>(end); ++i) {
            TableBuilder& part = parts[i];
            const CellStore& from = part.store_;
            for (std::size_t r = 0; r < part.rowCells_.size(); ++r)
                store.rowStarts[recordAt[i] + r + 1] = from.rowStarts[r + 1] + byteAt[i];
            std::copy(part.rowCells_.begin(), part.rowCells_.end(), out.rowCells_.begin() + recordAt[i]);
            if (!wide) std::copy(from.ends16.begin(), from.ends16.end(), store.ends16.begin() + cellAt[i]);
            else if (from.wide) std::copy(from.ends32.begin(), from.ends32.end(), store.ends32.begin() + cellAt[i]);
            else std::copy(from.ends16.begin(), from.ends16.end(), store.ends32.begin() + cellAt[i]);
            part = TableBuilder();  // copied: its memory goes back at once, on this thread
        }
    });
    store.bytes.grow(byteAt[n]);
    out.cells_ = out.recordCell_ = cellAt[n];
    return out;
}

}  // namespace lorvane
