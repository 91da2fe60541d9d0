#pragma once
#include "Engine/Predictor.hpp"

namespace lorvane {

// The real engines: the boosted trees, challenged by the in-context transformer. The one place
// that names both, above Engine and Ivrel, so neither depends on the other.
Learners standardLearners();

}  // namespace lorvane
