#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "TempFolder.hpp"
#include "Workbooks.hpp"
#include "Zip.hpp"

using namespace lorvane::excel;
using lorvane::test::TempFolder;
using lorvane::testing::writeZip;

namespace {

struct Opened {
  int fd = -1;
  Limits limits;
  Watch watch;
  std::optional<Archive> archive;
  explicit Opened(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (auto opened = Archive::open(Source{fd, limits, watch})) archive.emplace(std::move(*opened));
  }
  ~Opened() {
    archive.reset();
    if (fd >= 0) ::close(fd);
  }
};

struct Outcome {
  std::string bytes;
  std::vector<std::size_t> pieces;  // what each read gave
  Status status = Status::done;
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* out) {
  *out << o.bytes.size() << " bytes in " << o.pieces.size() << " reads, last ";
  for (std::size_t k = o.pieces.size() > 3 ? o.pieces.size() - 3 : 0; k < o.pieces.size(); ++k) *out << o.pieces[k] << " ";
  *out << "status " << static_cast<int>(o.status);
}

// Reads the entry to its end in reads of the given sizes, in turn: in place, or asking for
// each piece as soon as the one before has come, as the XML reader does.
Outcome readInPlace(EntryStream& in, const std::vector<std::size_t>& sizes) {
  Outcome out;
  std::string buffer;
  for (std::size_t k = 0;; ++k) {
    buffer.resize(sizes[k % sizes.size()]);
    const std::size_t n = in.read(buffer.data(), buffer.size());
    out.pieces.push_back(n);
    out.bytes.append(buffer, 0, n);
    if (n == 0) break;
  }
  out.status = in.status();
  return out;
}

Outcome readAsking(EntrySource& in, const std::vector<std::size_t>& sizes) {
  Outcome out;
  std::string buffer;
  in.ask(sizes[0]);
  for (std::size_t k = 0;; ++k) {
    buffer.resize(sizes[k % sizes.size()]);
    const std::size_t n = in.take(buffer.data());
    out.pieces.push_back(n);
    out.bytes.append(buffer, 0, n);
    if (n == 0) break;
    in.ask(sizes[(k + 1) % sizes.size()]);
  }
  out.status = in.status();
  return out;
}

}  // namespace

// Inflated on another thread, an entry reads as it does inflated in place: the same bytes
// in the same pieces, whatever the read sizes, the same end at the cap, and the same
// failure of a missing entry or of damaged data (how far that reads depends on the sizes).
TEST(ZipEntries, InflatedAheadReadsAsInflatedInPlace) {
  TempFolder folder;
  std::string text;
  for (int i = 0; text.size() < (9u << 20); ++i) text += "<c r=\"A" + std::to_string(i) + "\"><v>" + std::to_string(i * 37 % 1000) + "</v></c>";
  const auto path = (folder / "entries.zip").string();
  writeZip(path, {{"small.xml", "<a/>"}, {"big.xml", text}});

  Opened opened(path);
  ASSERT_TRUE(opened.archive);
  // The usual chunk, other sizes from the start, and other sizes after some chunks.
  const std::vector<std::vector<std::size_t>> sizes = {
      {1 << 16}, {7, 1 << 20, 3 << 20}, {(1 << 20) + 1}, {1 << 16, 1 << 16, 1 << 16, 1 << 16, 1 << 16, 200000}};
  for (const auto& reads : sizes) {
    for (const auto& [name, cap] : std::vector<std::pair<std::string, std::uint64_t>>{
             {"big.xml", 4ull << 30}, {"big.xml", 5u << 20}, {"big.xml", text.size()}, {"small.xml", 1}, {"absent.xml", 1 << 20}}) {
      EntryStream inPlace(*opened.archive, name, cap);
      const Outcome expected = readInPlace(inPlace, reads);
      auto ahead = inflateAhead(*opened.archive, name, cap);
      if (name == "absent.xml") {
        EXPECT_EQ(ahead, nullptr);  // the reader falls back to reading in place
        EXPECT_EQ(expected.status, Status::unreadable);
        continue;
      }
      ASSERT_NE(ahead, nullptr);
      EXPECT_EQ(readAsking(*ahead, reads), expected) << name << " capped at " << cap;
    }
  }
  {
    EntryStream whole(*opened.archive, "big.xml", 4ull << 30);
    EXPECT_EQ(readInPlace(whole, {1 << 20}).bytes, text);
  }

  // Damaged data in the middle of the big entry: both read up to it and fail alike.
  std::string file;
  {
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(f);
    char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) file.append(chunk, n);
    std::fclose(f);
  }
  for (std::size_t i = file.size() / 2; i < file.size() / 2 + 64; ++i) file[i] = static_cast<char>(file[i] ^ 0x5A);
  const auto damaged = (folder / "damaged.zip").string();
  {
    FILE* f = std::fopen(damaged.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
  }
  Opened broken(damaged);
  ASSERT_TRUE(broken.archive);
  for (const auto& reads : sizes) {
    EntryStream inPlace(*broken.archive, "big.xml", 4ull << 30);
    const Outcome expected = readInPlace(inPlace, reads);
    EXPECT_EQ(expected.status, Status::unreadable);
    auto ahead = inflateAhead(*broken.archive, "big.xml", 4ull << 30);
    ASSERT_NE(ahead, nullptr);
    EXPECT_EQ(readAsking(*ahead, reads), expected);
  }
}

// The reader's watch is asked on the reader's thread, once per read as in place, and a
// stop ends the read at once, the inflater with it.
TEST(ZipEntries, InflatedAheadAsksTheReadersWatch) {
  TempFolder folder;
  const auto path = (folder / "entries.zip").string();
  std::string text(6u << 20, 'x');
  for (std::size_t i = 0; i < text.size(); i += 97) text[i] = static_cast<char>('a' + i % 26);
  writeZip(path, {{"big.xml", text}});
  struct Asked {
    std::thread::id reader = std::this_thread::get_id();
    int asked = 0;
    bool elsewhere = false;
  };
  const auto ask = [](void* context) -> std::int32_t {
    auto* asked = static_cast<Asked*>(context);
    asked->elsewhere = asked->elsewhere || std::this_thread::get_id() != asked->reader;
    return ++asked->asked < 5 ? 1 : 0;
  };
  for (bool ahead : {false, true}) {
    Asked asked;
    Limits limits;
    Watch watch(ask, &asked);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    {
      auto archive = Archive::open(Source{fd, limits, watch});
      ASSERT_TRUE(archive);
      std::unique_ptr<EntrySource> in = ahead ? inflateAhead(*archive, "big.xml", 4ull << 30) : nullptr;
      if (!in) in = std::make_unique<EntryStream>(*archive, "big.xml", 4ull << 30);
      const Outcome outcome = readAsking(*in, {1 << 16});
      EXPECT_EQ(outcome.status, Status::stopped);
      EXPECT_EQ(outcome.bytes, text.substr(0, outcome.bytes.size()));
      EXPECT_EQ(outcome.bytes.size(), 4u << 16) << "ahead " << ahead;  // the fifth question said no
    }
    ::close(fd);
    EXPECT_EQ(asked.asked, 5);
    EXPECT_FALSE(asked.elsewhere);
  }
}
