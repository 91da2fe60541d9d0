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

void write(Writer& out, const Column& column);
void write(Writer& out, const Decision& decision);
void write(Writer& out, const Uuid& id);
void write(Writer& out, const Formula& formula);
void write(Writer& out, const Setup& setup);
void write(Writer& out, const Snapshot& snapshot);
void write(Writer& out, const Recipe& recipe);
void write(Writer& out, const CandidateSource& source);
void write(Writer& out, const Project& project);

template <>
Kind from<Kind>(const In& in);
template <>
IntervalUnit from<IntervalUnit>(const In& in);
template <>
Column from<Column>(const In& in);
template <>
Decision from<Decision>(const In& in);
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
