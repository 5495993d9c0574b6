#include "platform/db/Transaction.h"

#include "platform/db/Connection.h"

namespace db {

Transaction::Transaction(Connection& connection) : connection_(connection) {
    connection_.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    if (done_) return;
    // A failed COMMIT may already have ended the transaction; only roll back what is open.
    if (connection_.inTransaction()) {
        try {
            connection_.exec("ROLLBACK");
        } catch (...) {
            // Closing the connection rolls back anyway; nothing more to do here.
        }
    }
}

void Transaction::commit() {
    connection_.exec("COMMIT");
    done_ = true;
    connection_.countCommit();
}

}  // namespace db
