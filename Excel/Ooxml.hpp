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

// What an opener gives for a part that did not parse: the limit and a stop
// stand, anything else means the file is no workbook of the format.
inline Status openFailure(Status status) {
  return status == Status::limit || status == Status::stopped ? status : Status::unreadable;
}

// The workbook part and its relations as found through the package.
struct Package {
  std::string workbook;  // part name of the workbook
  Relations relations;   // of the workbook part
};
Status findWorkbook(const Archive& archive, const Limits& limits, std::string_view fallback, Package& out);

// What xlsx and xlsb books share: the package, the sheet list and the date system.
class OoxmlBook : public Workbook {
 public:
  OoxmlBook(Archive archive, Limits limits) : archive_(std::move(archive)), limits_(limits) {}
  const std::vector<std::string>& sheets() const override { return names_; }

 protected:
  // The part of a listed sheet, when its relationship leads to one.
  std::optional<std::string> sheetPart(std::size_t sheet) const {
    const auto part = package_.relations.byId.find(relations_.at(sheet));
    if (part == package_.relations.byId.end() || !archive_.has(part->second)) return std::nullopt;
    return part->second;
  }
  // A present part related to the workbook by a relationship type ending so.
  std::optional<std::string> related(std::string_view typeSuffix) const {
    auto name = package_.relations.target(typeSuffix);
    if (name && !archive_.has(*name)) name.reset();
    return name;
  }
  void addSheet(std::string name, std::string relation) {
    names_.push_back(std::move(name));
    relations_.push_back(std::move(relation));
  }

  Archive archive_;
  Limits limits_;
  Package package_;
  bool date1904_ = false;

 private:
  std::vector<std::string> names_;
  std::vector<std::string> relations_;
};

}  // namespace lorvane::excel
