#pragma once
#include <string>
#include <string_view>

#include "Base/Json.hpp"
#include "Data/Grid.hpp"
#include "Project/Decision.hpp"
#include "Project/Project.hpp"

namespace lorvane {

// The stored document of a project. Throws Failure (naming the place) when a
// number is not finite; nothing is produced then.
std::string encodeProject(const Project& project);

// A project from its stored document. Throws Failure naming the first problem:
// a missing key, a wrong type, an unknown enumeration text, a bad map key.
Project decodeProject(std::string_view bytes);
// The same with a reader whose buffers serve document after document;
// `readableAfter` as for json::Reader::parse.
Project decodeProject(std::string_view bytes, json::Reader& reader, std::size_t readableAfter = 0);

namespace json {

// The stored form of a record (Column, Decision, Formula, Setup, Snapshot, Recipe,
// CandidateSource, Project), of a Uuid and of a stored enumeration; defined for those types.
template <class T>
void write(Writer& out, const T& value);
template <class T>
T from(const In& in);

}  // namespace json

}  // namespace lorvane
