// A window that asks the database itself instead of calling a store.
#include "platform/db/DataSet.h"

void Odswiez(kalm::db::DataSet& ds)
{
    ds.setSql({QStringLiteral("  Select ID, Imie from Osoby")});
}
