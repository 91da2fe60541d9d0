// The watch list, the Predict row and page changes.
#include <algorithm>

#include "Steps.hpp"

namespace lorvane {

void Workspace::toggleWatch(const Row& row) {
    const auto& watch = project().watch;
    auto found = std::find(watch.begin(), watch.end(), row);
    if (found != watch.end()) {
        // An offset, because `found` belongs to the list as read while the erase works on the list
        // editProject hands over.
        auto at = found - watch.begin();
        editProject([&](Project& p) { p.watch.erase(p.watch.begin() + at); });
        selected_.set(registrar_, std::nullopt);
    } else {
        editProject([&](Project& p) { p.watch.push_back(row); });
    }
    rank();
    save();
}

// The row is stored before setPage(), whose save() and possible match() then come after the new
// row. Explored answers belonged to the earlier row and are dropped before scoring again.
void Workspace::use(const Row& row, Page page, std::optional<int> source) {
    excluded_.set(registrar_, source);
    editProject([&](Project& p) { p.scenario = row; });
    setPage(page);
    explore_.set(registrar_, {});
    rescore();
}

void Workspace::setPage(Page page) {
    editProject([&](Project& p) { p.page = page; });
    selected_.set(registrar_, std::nullopt);
    search_.set(registrar_, "");
    save();
    if (page == Page::similar) match();
}

}  // namespace lorvane
