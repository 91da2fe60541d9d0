#pragma once
#include <vector>

namespace lorvane {

// Accepts one row's class probabilities from the trees only when each lies within
// 0 … 1 and together they sum to more than 0.99; throws Failure("Invalid class
// scores.") otherwise. Accepted scores are used as they are, not renormalized.
void checkClassScores(const std::vector<double>& probabilities);

}  // namespace lorvane
