#pragma once
#include <string>

// The stored user settings, kept in the user's configuration folder.
namespace lorvane {

// "cloudSummaries" (off when never set): whether explanations of validation results may use
// the cloud model.
bool cloudSummaries();
void setCloudSummaries(bool allowed);
// Whether the cloud model may be used at all: never in this build.
inline bool cloudAvailable() { return false; }

// Where the local language-model server listens ("assistantURL") and which of its models to
// ask ("assistantModel"); empty when never set. The program only reads them: the user writes
// them into the configuration file.
std::string assistantURL();
std::string assistantModel();

}  // namespace lorvane
