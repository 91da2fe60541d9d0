// Any bytes given to the CSV reader end in a table or a Failure, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Base/Failure.hpp"
#include "Data/Grid.hpp"
#include "Data/Importer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        lorvane::Grid grid = lorvane::Importer::csv(bytes);
        // Every row is as wide as the header and within the limits.
        if (grid.columnCount() == 0 || grid.columnCount() > 512 || grid.rowCount() > 100000) __builtin_trap();
        for (std::size_t r = 0; r < grid.rowCount(); ++r)
            if (grid.row(r).size() != grid.columnCount()) __builtin_trap();
        (void)grid.defaults();
    } catch (const lorvane::Failure&) {
    }
    return 0;
}
