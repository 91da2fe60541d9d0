#pragma once
#include <map>
#include <string>
#include <vector>

#include "Project/Setup.hpp"

// What the Ask and Extract sheets show and allow, as plain functions of their state.
namespace lorvane {

// Whether the local model answers, as far as the sheet knows: not yet asked, or the last probe's.
enum class Availability { checking, available, unavailable };

// "Suggest settings": a model, no request running and a question (spaces count).
bool canSuggest(Availability availability, bool busy, const std::string& question);
// "Predict " + the proposed target's name + " · " + the number of inputs + " inputs".
std::string proposalLine(const Setup& proposed, const std::vector<std::string>& names);
// The explain button: the cloud model's only when it is allowed and there.
std::string explainTitle(bool cloud, bool cloudAvailable);
// "Extract locally": no request running, and a name that is not already a column's (exactly).
bool canExtract(bool busy, const std::string& name, const std::vector<std::string>& names);
// "Create project with reviewed attribute": no request running and some values.
bool canCreate(bool busy, const std::map<std::string, std::string>& values);

}  // namespace lorvane
