/*
 * Begins a transaction, or a savepoint inside an open one, and ends it by commit() or, if still
 * open, in the destructor.
 */
#include "platform/db/Transaction.h"

#include "platform/error/Error.h"

namespace kalm::db {

Transaction::Transaction(Database& db, Database::TransactionMode mode) : db_(db)
{
    if (db_.inTransaction())
        savepoint_ = db_.beginSavepoint();
    else
        db_.beginTransaction(mode);
}

Transaction::~Transaction()
{
    if (!open_)
        return;
    if (isNested())
        db_.rollbackToSavepoint(savepoint_);
    else
        db_.rollback();
}

void Transaction::commit()
{
    // A second commit() throws, so it cannot commit the outer transaction.
    if (!open_)
        throw Error(QStringLiteral("Transakcja jest już zakończona."));
    if (isNested())
        db_.releaseSavepoint(savepoint_);
    else
        db_.commit();
    open_ = false;
}

} // namespace kalm::db
