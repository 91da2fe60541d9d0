#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "Base/Workers.hpp"
#include "Engine/Predictor.hpp"
#include "Project/Project.hpp"

namespace lorvane {

// The ranking as the Rank page shows it: the answers of `ranked` that pass the decision's
// minimum, the score filter and the search, at most the capacity per review period, sorted.
// Holds positions into the ranked list, not copies of the answers.
class Visible {
public:
    Visible() = default;
    Visible(const std::vector<Answer>* ranked, std::vector<std::size_t> positions)
        : ranked_(ranked), positions_(std::move(positions)) {}

    std::size_t size() const noexcept { return positions_.size(); }
    bool empty() const noexcept { return positions_.empty(); }
    const Answer& operator[](std::size_t i) const { return (*ranked_)[positions_[i]]; }
    // Positions in the ranked list, in display order.
    const std::vector<std::size_t>& positions() const noexcept { return positions_; }

private:
    const std::vector<Answer>* ranked_ = nullptr;
    std::vector<std::size_t> positions_;
};

// The positions of the visible answers of `ranked`, in display order. `report` may be null;
// `today` is the day answers without a readable start date belong to; `helpers`, when given,
// share the search.
std::vector<std::size_t> visiblePositions(const std::vector<Answer>& ranked, const Project& project,
                                          const Report* report, std::string_view search, std::string_view sortBy,
                                          std::int64_t today, Workers* helpers = nullptr);

}  // namespace lorvane
