#pragma once

#include <QtGlobal>
#include <cstdio>

namespace kalm::bench {

// Whether the run has a PostgreSQL server: tools/pg-server's KALM_PG_HOST/PORT/USER/PASSWORD.
inline bool mamyPostgres()
{
    return !qEnvironmentVariableIsEmpty("KALM_PG_HOST");
}

// Whether the run must have one (KALM_PG_REQUIRED, set by tools/test, whose server serves every
// benchmark's PostgreSQL part).
inline bool wymaganyPostgres()
{
    return qEnvironmentVariableIntValue("KALM_PG_REQUIRED") != 0;
}

// Says that the PostgreSQL part of `program` cannot run (`dlaczego`): a skip, or, when the run
// requires PostgreSQL, a failure (false): a server that did not start must not pass unseen.
inline bool bezPostgres(const char* program, const char* dlaczego)
{
    if (wymaganyPostgres()) {
        std::printf("%s: FAILED: the run requires PostgreSQL (KALM_PG_REQUIRED), but %s\n", program,
                    dlaczego);
        return false;
    }
    std::printf("%s: PostgreSQL part skipped: %s\n", program, dlaczego);
    return true;
}

// The usual reason.
constexpr const char* bezSerwera = "KALM_PG_HOST is not set (tools/pg-server start DIR sets it)";

} // namespace kalm::bench
