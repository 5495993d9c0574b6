#pragma once

#include "platform/db/OpenError.h"

#include <memory>
#include <optional>
#include <string>

namespace db {

class HomeDatabase;

// What HomeDatabase::open gives back: the database, or why the file was refused.
class OpenResult {
public:
    OpenResult(std::shared_ptr<HomeDatabase> database) : database_(std::move(database)) {}
    OpenResult(OpenError error) : error_(std::move(error)) {}

    bool ok() const { return database_ != nullptr; }
    explicit operator bool() const { return ok(); }
    const std::shared_ptr<HomeDatabase>& database() const { return database_; }
    const std::optional<OpenError>& error() const { return error_; }
    // The refusal's message for the user; empty when the database opened.
    std::string message() const { return error_ ? error_->message() : std::string(); }

private:
    std::shared_ptr<HomeDatabase> database_;
    std::optional<OpenError> error_;
};

}  // namespace db
