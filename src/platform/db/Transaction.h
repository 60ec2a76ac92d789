#pragma once

#include "platform/db/Database.h"

#include <QString>

namespace kalm::db {

// A piece of work that is stored whole or not at all. Made, it begins a transaction (or, when
// one is already open on the connection, a savepoint within it); commit() keeps the work; when
// it goes out of scope uncommitted, on an error or an early return, the work is undone. So no
// path can leave a transaction open or forget to end it.
//
//     Transaction t(baza);
//     ... statements ...
//     t.commit();
//
// A nested one undoes only its own work and leaves the outer transaction usable (a retried
// statement); its commit() keeps the work for the outer one to commit or undo.
class Transaction
{
public:
    explicit Transaction(Database& db, Database::TransactionMode mode = Database::TransactionMode::Deferred);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Throws when the database refuses; the work is then undone when this goes out of scope.
    // CommitLost when the connection went with the answer: the work may be kept or not.
    void commit();
    // Undoes the work now rather than at the end of the scope; nothing once it has ended.
    void rollback() noexcept;
    // Neither committed nor undone yet.
    bool isOpen() const { return open_; }
    bool isNested() const { return !savepoint_.isEmpty(); }

private:
    Database& db_;
    QString savepoint_; // set when nested
    bool open_ = true;
};

} // namespace kalm::db
