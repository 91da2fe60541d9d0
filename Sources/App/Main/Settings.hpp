#pragma once

// The one stored user setting, "cloudSummaries" (off when never set): whether explanations
// of validation results may use the cloud model. Kept in the user's configuration folder.
namespace lorvane {

bool cloudSummaries();
void setCloudSummaries(bool allowed);

}  // namespace lorvane
