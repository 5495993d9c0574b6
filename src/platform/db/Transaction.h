#pragma once

namespace db {

class Connection;

// One write transaction. BEGIN IMMEDIATE takes the write lock at once, so a busy
// database fails here rather than half-way through the change. Unless commit()
// succeeded, the destructor rolls everything back.
class Transaction {
public:
    explicit Transaction(Connection& connection);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Returns only once COMMIT has returned (synchronous=FULL: the change is on disk).
    void commit();

private:
    Connection& connection_;
    bool done_ = false;
};

}  // namespace db
