#pragma once

#include "platform/db/Database.h"

#include <QString>
#include <QStringList>

namespace kalm::db {

// The statements of an SQL script: each ends with ";" at the end of a line; lines starting
// with "--" are comments.
QStringList scriptStatements(const QString& script);

// Runs every statement of a script in order; throws kalm::Error with the driver's text and
// the first line of the statement that failed.
void runScript(Database& db, const QString& script);

} // namespace kalm::db
