#pragma once
#include <string_view>

#include "Data/Grid.hpp"
#include "Project/Project.hpp"

namespace lorvane {

// The sample projects "Sneakers" and "Customers", generated without any file.
namespace Demo {

struct Sample {
    Grid table;
    Project project;
};

// Any name other than "Sneakers" builds the customers sample under that name.
// Throws what Grid::make throws.
Sample make(std::string_view name);

// Whether a project is the Sneakers sample with the formula it was made with: the outcome minus
// "Cost" minus "Expenses".
bool hasSneakersTerms(const Project& project);

}  // namespace Demo

}  // namespace lorvane
