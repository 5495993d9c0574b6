#pragma once

#include <stdexcept>
#include <string>

namespace db {

// Stored contents that cannot be made into records: a missing table, or a row whose
// values cannot be decoded or that belongs to nothing. The message names the table and the
// row: "table accessories, row 3: an identifier is not 16 bytes long". Thrown inside the db
// layer only; opening refuses such a file as damaged.
class ContentError : public std::runtime_error {
public:
    ContentError(const std::string& table, const std::string& row, const std::string& reason);
};

}  // namespace db
