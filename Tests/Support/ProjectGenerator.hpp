#pragma once
#include <cstdint>

#include "Project/Project.hpp"

namespace lorvane::test {

// A random project from a seed: every optional value present or absent, odd texts
// (escapes, control characters, decomposed and astral characters, NUL), extreme
// numbers (the largest and smallest doubles, negative zero, long whole numbers)
// and extreme integers. The same seed always gives the same project: stored
// documents of these projects are kept as fixtures, so the generator never changes.
Project generatedProject(std::uint64_t seed);

}  // namespace lorvane::test
