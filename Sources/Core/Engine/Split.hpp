#pragma once
#include <string>
#include <vector>

#include "Data/Grid.hpp"
#include "Engine/Sample.hpp"
#include "Project/Setup.hpp"

namespace lorvane {

// The usable past rows and their disjoint training, validation and test parts:
// by time with a start-date column, by whole groups with a grouping column,
// stratified by class for class outcomes, at random otherwise. Deterministic.
struct Split {
    std::vector<Sample> train;
    std::vector<Sample> validation;
    std::vector<Sample> test;
    std::string method;       // "Chronological" (maybe " · disjoint groups"), "Grouped", "Stratified", "Random"
    std::vector<Sample> all;  // every usable sample in table order
    Grid grid;                // shares the storage the samples' rows view

    // Throws Failure with the message the user sees when the setup cannot be trained.
    static Split make(const Grid& grid, const Setup& setup);
};

}  // namespace lorvane
