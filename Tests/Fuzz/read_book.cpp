// Any file handed to read_book ends in one of its result codes, never a crash,
// a hang or runaway memory; the cells it reports keep to the limits.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ReadBook.h"

namespace {

struct Seen {
  std::vector<std::string> names;
  long cells = 0;
  long asks = 0;
  long stopAt = -1;  // answer no on this question (counting from 1)
};

std::int32_t listName(void* context, std::int32_t, std::int32_t column, const char* text) {
  if (column != 0) __builtin_trap();
  static_cast<Seen*>(context)->names.emplace_back(text);
  return 1;
}

std::int32_t takeCell(void* context, std::int32_t row, std::int32_t column, const char* text) {
  if (row < 0 || row > 100000 || column < 0 || column > 511) __builtin_trap();
  (void)std::strlen(text);
  // A valid workbook may hold tens of millions of cells; a few thousand tell enough.
  return ++static_cast<Seen*>(context)->cells < 20000;
}

std::int32_t going(void* context) {
  auto* seen = static_cast<Seen*>(context);
  if (seen->asks < 0) __builtin_trap();  // asked again after saying no
  return ++seen->asks == seen->stopAt ? (seen->asks = -1, 0) : 1;
}

// One scratch file per fuzzing process, removed at exit. The extension is
// left to detection, which tries every format.
struct Scratch {
  std::string path;
  Scratch() {
    char pattern[] = "/tmp/fuzz-read-book-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0) std::abort();
    close(fd);
    path = pattern;
  }
  ~Scratch() { std::remove(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Scratch scratch;
  const std::string& path = scratch.path;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) std::abort();
  if (size) std::fwrite(data, 1, size, file);
  std::fclose(file);

  Seen seen;
  const std::int32_t listed = read_book(path.c_str(), nullptr, &seen, listName);
  if (listed != 0 && listed != -1 && listed != -2) __builtin_trap();
  if (listed != 0 && !seen.names.empty()) __builtin_trap();
  for (std::size_t i = 0; i < seen.names.size() && i < 4; ++i) {
    Seen cells;
    const std::int32_t code = read_book(path.c_str(), seen.names[i].c_str(), &cells, takeCell);
    if (code < -3 || code > 0) __builtin_trap();
  }
  // Once more, told to stop at some question: the read ends with the stop code.
  if (!seen.names.empty()) {
    Seen stopped;
    stopped.stopAt = 1 + static_cast<long>(size % 7);
    const std::int32_t code = read_book_cancellable(path.c_str(), seen.names[0].c_str(), &stopped, takeCell, going);
    if (code < -3 || code > 0 || (stopped.asks == -1 && code != -3)) __builtin_trap();
  }
  return 0;
}
