/*
 * Splits an SQL script into statements and runs them in order, adding the failing statement's
 * first line to any error.
 */
#include "platform/db/Script.h"

#include "platform/error/Error.h"

namespace kalm::db {

QStringList scriptStatements(const QString& script)
{
    QStringList statements;
    QStringList lines;
    for (const QString& raw : script.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        // Lines are trimmed first, so indented "--" comments and blank lines are skipped too.
        if (line.isEmpty() || line.startsWith(QLatin1String("--")))
            continue;
        lines << line;
        if (line.endsWith(QLatin1Char(';'))) {
            QString statement = lines.join(QLatin1Char('\n'));
            // Drops only the closing ";": "SELECT 1;" becomes "SELECT 1".
            statement.chop(1);
            statements << statement;
            lines.clear();
        }
    }
    // Trailing lines without a ";" still make a last statement.
    if (!lines.isEmpty())
        statements << lines.join(QLatin1Char('\n'));
    return statements;
}

void runScript(Database& db, const QString& script)
{
    for (const QString& statement : scriptStatements(script)) {
        try {
            db.execute({statement});
        } catch (const Error& e) {
            throw Error(QStringLiteral("%1 (%2)").arg(e.text(), statement.section(QLatin1Char('\n'), 0, 0)));
        }
    }
}

} // namespace kalm::db
