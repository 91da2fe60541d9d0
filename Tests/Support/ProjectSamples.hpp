#pragma once
#include "Project/Project.hpp"

namespace lorvane::test {

// A project with every optional value present (in the project, its setups,
// decisions, snapshots and sources), and odd values where they are easy to lose:
// negative map keys, empty texts, bytes with NUL, non-ASCII text, fractions.
Project fullProject();

// A project with every optional value absent, but non-empty required lists.
Project bareProject();

}  // namespace lorvane::test
