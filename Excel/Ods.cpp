#include "Book.hpp"

namespace lorvane::excel {

Status openOds(const std::string&, const Limits&, std::unique_ptr<Workbook>&) { return Status::unreadable; }

}  // namespace lorvane::excel
