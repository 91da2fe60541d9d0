// Any bytes given to the CSV reader end in a table or a Failure, never a crash, and
// reading them in small blocks gives the same table or the same Failure.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Base/Failure.hpp"
#include "Data/CsvBlocks.hpp"
#include "Data/Grid.hpp"
#include "Data/Importer.hpp"

namespace {

struct Outcome {
    std::vector<std::vector<std::string>> rows;
    std::string error;
    bool operator==(const Outcome&) const = default;
};

template <class Read>
Outcome outcomeOf(Read read) {
    try {
        lorvane::Grid grid = read();
        // Every row is as wide as the header and within the limits.
        if (grid.columnCount() == 0 || grid.columnCount() > 512 || grid.rowCount() > 100000) __builtin_trap();
        for (std::size_t r = 0; r < grid.rowCount(); ++r)
            if (grid.row(r).size() != grid.columnCount()) __builtin_trap();
        (void)grid.defaults();
        Outcome outcome{grid.rows(), ""};
        outcome.rows.insert(outcome.rows.begin(), grid.names());
        return outcome;
    } catch (const lorvane::Failure& failure) {
        return {{}, failure.errorDescription()};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Outcome once = outcomeOf([&] { return lorvane::Importer::csv(bytes); });
    // The block size from the input, so that boundaries fall everywhere.
    std::size_t chunk = 1 + (size ? data[size / 2] % 61 : 0);
    if (!(outcomeOf([&] { return lorvane::csv::readBlocks(bytes, chunk, 1); }) == once)) __builtin_trap();
    return 0;
}
