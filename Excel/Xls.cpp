#include "Book.hpp"

namespace lorvane::excel {

Status openXls(const std::string&, const Limits&, std::unique_ptr<Workbook>&) { return Status::unreadable; }

}  // namespace lorvane::excel
