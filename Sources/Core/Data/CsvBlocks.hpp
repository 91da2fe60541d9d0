#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "Data/Grid.hpp"

// Large CSV texts scanned in blocks on several threads. The text is cut into chunks;
// the quote states each chunk leads to, from each state it may start in, are found
// apart and then chained in order, which places a record boundary near the start of
// every chunk. Each block between two boundaries is scanned by its own scanner,
// and the tables are joined in order. Every rule and message stays as in one pass:
// the first problem in reading order is reported, and the record limit counts the
// records of all blocks before it.
namespace lorvane::csv {

// Text in memory, in blocks when it is large.
Grid read(std::string_view bytes);
// The same always in blocks: `chunk` bytes per chunk (small ones reach every
// boundary case in tests) on `threads` threads.
Grid readBlocks(std::string_view bytes, std::size_t chunk, int threads);

// A CSV file: large ones are read in pieces while the pieces that arrived are
// scanned. Failure(tooLarge) beyond `limit` bytes, std::system_error for platform
// file errors, and the reader's failures.
Grid readFile(const std::filesystem::path& path, std::size_t limit, const std::string& tooLarge);

}  // namespace lorvane::csv
