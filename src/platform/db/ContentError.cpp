/*
 * Builds the message once, dropping the comma and row when row is empty.
 */
#include "platform/db/ContentError.h"

namespace db {

ContentError::ContentError(const std::string& table, const std::string& row, const std::string& reason)
    : std::runtime_error("table " + table + (row.empty() ? "" : ", " + row) + ": " + reason) {}

}  // namespace db
