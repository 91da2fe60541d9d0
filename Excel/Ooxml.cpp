/*
 * Settles which cell styles show dates, and finds the workbook part and its relations through
 * those of the package.
 */
#include "Ooxml.hpp"

namespace lorvane::excel {

void DateStyles::finish() {
  styles_.clear();
  styles_.reserve(styleFormats_.size());
  for (const std::uint32_t id : styleFormats_) {
    const auto custom = formats_.find(id);
    // A custom format decides even when its id is also a built-in one.
    styles_.push_back(custom != formats_.end() ? custom->second : isBuiltinDateFormat(id));
  }
}

Status findWorkbook(const Archive& archive, const Limits& limits, std::string_view fallback, Package& out) {
  Relations package;
  if (const Status s = readRelations(archive, "", limits.partBytes, package); s != Status::done) return s;
  const auto target = package.target("/officeDocument");
  // Without such a relation the fallback name is tried; either way the archive must hold the part.
  out.workbook = target ? *target : std::string(fallback);
  if (!archive.has(out.workbook)) return Status::unreadable;
  return readRelations(archive, out.workbook, limits.partBytes, out.relations);
}

}  // namespace lorvane::excel
