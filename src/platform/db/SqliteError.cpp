#include "platform/db/SqliteError.h"

namespace db {

SqliteError::SqliteError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}

}  // namespace db
