#pragma once

#include "platform/db/Database.h"

struct DemoSummary {
    int persons = 0;
    int parcels = 0;
    int waiting = 0;
};

// Adds the sample persons (a second operator "recepcja" with card 1234567890 among them) and
// `parcels` parcels over the last four months, in one transaction. Throws kalm::Error when
// the sample persons are there already.
DemoSummary addDemoData(kalm::db::Database& db, int parcels, const QString& recepcjaDigest);
