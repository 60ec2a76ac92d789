#pragma once

// Internal to the data layer: preparing and running statements with named parameters.

#include "platform/db/Database.h"

#include <QSqlQuery>
#include <QString>
#include <QStringList>

struct sqlite3;
struct pg_conn;
struct pg_result;

namespace kalm::db::detail {

// The SQLite connection under `db` when data sets may read through the SQLite C API
// (Database::readsSqliteDirectly()), else null.
sqlite3* directSqliteHandle(const Database& db);

// The libpq connection under `db` when data sets and prepared statements may use it directly
// (PostgreSQL through Qt's driver linked to the very libpq this program calls, no statement of
// Qt's running on it), else null.
pg_conn* directPgHandle(const Database& db);
// The error of a libpq statement whose result is `r` (null when there is none), worded as Qt's
// driver words it, so that the dialect finds a lost connection and the server's message alike:
// for a session the server ended, its own words first ("terminating connection..."), then
// libpq's.
QString pgErrorText(const Database& db, pg_result* r, pg_conn* conn);
// ":Name" placeholders as "$1", "$2"... in order of appearance (`names`: parameterNames()).
QString numberedPlaceholders(QString sql, const QStringList& names);

// The statement's lines as one text, joined by CR LF.
QString joinLines(const QStringList& lines);

// Names of the ":Name" placeholders of a statement, each once, in order of appearance,
// without the colon. Quoted text and "::" casts are skipped.
QStringList parameterNames(const QString& sql);

// The value given for placeholder `name` (letter case ignored); throws kalm::Error naming the
// placeholder when none was given.
QVariant parameterValue(const Params& params, const QString& name);

// Prepares, binds (through the dialect) and runs a statement; throws kalm::Error with the
// dialect's error text.
QSqlQuery run(const Database& db, const QString& sql, const Params& params, bool forwardOnly);

} // namespace kalm::db::detail
