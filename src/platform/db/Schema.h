#pragma once

#include <cstdint>

namespace db {

class Connection;

// The tables of the home database and their versions.
//
// A Domivo database is recognised by three marks: the application_id in the SQLite
// header, the user_version (the schema version), and a meta table whose "format" row
// reads "domivo-home". Changing a table means a new version and a step in migrate().
class Schema {
public:
    static constexpr std::int32_t applicationId = 0x446F6D76;  // "Domv"
    static constexpr int currentVersion = 4;
    // The first version with the value history's tables (the upgrade list in Schema.cpp).
    static constexpr int firstVersionWithHistory = 4;
    static constexpr const char* formatTag = "domivo-home";

    // Creates every table in an empty database, in one transaction.
    static void create(Connection& connection);
    // Brings a database of an older version up to currentVersion, in one transaction.
    static void migrate(Connection& connection, int fromVersion);
};

}  // namespace db
