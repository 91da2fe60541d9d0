/*
 * Fills the set of learners with the boosted trees and the in-context transformer.
 */
#include "Learners/StandardLearners.hpp"

#include "Engine/Learner.hpp"
#include "Ivrel/IvrelLearner.hpp"

namespace lorvane {

Learners standardLearners() {
    Learners learners;
    learners.trees = Learner::trees;
    // The lambda selects the four-argument overload, which uses this machine's memory and
    // installed model.
    learners.ivrel = [](const FeatureRows& rows, const std::vector<double>& targets,
                        const std::vector<std::string>& classes, const std::vector<bool>& categorical) {
        return ivrelLearner(rows, targets, classes, categorical);
    };
    return learners;
}

}  // namespace lorvane
