/*
 * Each call opens a QSettings of its own, so nothing is cached here, and a written value is
 * flushed when that object is destroyed.
 */
#include "Kit/Settings.hpp"

#include <QSettings>

namespace lorvane {
namespace {

// QSettings cannot be copied; the returned object is built directly in the caller's expression.
QSettings stored() { return QSettings(QStringLiteral("Lorvane"), QStringLiteral("Lorvane")); }

}  // namespace

bool cloudSummaries() { return stored().value(QStringLiteral("cloudSummaries"), false).toBool(); }

void setCloudSummaries(bool allowed) { stored().setValue(QStringLiteral("cloudSummaries"), allowed); }

std::string assistantURL() { return stored().value(QStringLiteral("assistantURL")).toString().toStdString(); }

std::string assistantModel() { return stored().value(QStringLiteral("assistantModel")).toString().toStdString(); }

}  // namespace lorvane
