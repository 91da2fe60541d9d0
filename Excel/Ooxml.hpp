// Parts shared by the two Office Open XML workbook formats (xlsx and xlsb):
// the package's relationships, the sheet list and the date styles.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Text.hpp"
#include "Zip.hpp"

namespace lorvane::excel {

// Shared strings as one block of text with end offsets.
class StringTable {
 public:
  void add(std::string_view text) {
    text_.append(text);
    ends_.push_back(text_.size());
  }
  std::size_t size() const { return ends_.size(); }
  std::uint64_t bytes() const { return text_.size() + ends_.size() * sizeof(std::size_t); }
  std::string_view at(std::size_t index) const {
    const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(text_).substr(begin, ends_[index] - begin);
  }

 private:
  std::string text_;
  std::vector<std::size_t> ends_;
};

// Which cell formats (by index) show dates: built from the number formats and
// the format of each cell style.
class DateStyles {
 public:
  void addFormat(std::uint32_t id, std::string_view code) { formats_[id] = isDateFormat(code); }
  void addStyle(std::uint32_t formatId) { styleFormats_.push_back(formatId); }
  // Call once all formats and styles are in.
  void finish();
  bool isDate(std::uint64_t style) const { return style < styles_.size() && styles_[style]; }

 private:
  std::map<std::uint32_t, bool> formats_;  // custom formats override built-in ones
  std::vector<std::uint32_t> styleFormats_;
  std::vector<bool> styles_;
};

// The workbook part and its relations as found through the package.
struct Package {
  std::string workbook;  // part name of the workbook
  Relations relations;   // of the workbook part
};
Status findWorkbook(const Archive& archive, const Limits& limits, std::string_view fallback, Package& out);

}  // namespace lorvane::excel
