#pragma once
#include <string>
#include <string_view>

#include "Project/Json.hpp"
#include "Project/Project.hpp"

namespace lorvane {

// The stored document of a project. Throws Failure (naming the place) when a
// number is not finite; nothing is produced then.
std::string encodeProject(const Project& project);

// A project from its stored document. Throws Failure naming the first problem:
// a missing key, a wrong type, an unknown enumeration text, a bad map key.
Project decodeProject(std::string_view bytes);

namespace json {

Value toJson(Mode mode);
Value toJson(Page page);
Value toJson(const Uuid& id);
Value toJson(const Formula& formula);
Value toJson(const Setup& setup);
Value toJson(const Snapshot& snapshot);
Value toJson(const Recipe& recipe);
Value toJson(const CandidateSource& source);
Value toJson(const Project& project);

template <>
Mode from<Mode>(const In& in);
template <>
Page from<Page>(const In& in);
template <>
Uuid from<Uuid>(const In& in);
template <>
Formula from<Formula>(const In& in);
template <>
Setup from<Setup>(const In& in);
template <>
Snapshot from<Snapshot>(const In& in);
template <>
Recipe from<Recipe>(const In& in);
template <>
CandidateSource from<CandidateSource>(const In& in);
template <>
Project from<Project>(const In& in);

}  // namespace json

}  // namespace lorvane
