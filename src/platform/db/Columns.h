#pragma once

#include "platform/db/Statement.h"
#include "platform/hk/Number.h"
#include "platform/hk/Uuid.h"
#include "platform/hk/Value.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace db {

// How the platform's small values sit in table columns.
//
// - An identifier is its 16 bytes (BLOB).
// - A list of identifiers is their bytes one after the other; NULL is "no list".
// - A number or a value takes two columns: a kind and the value itself, stored with
//   SQLite's own types (INTEGER, REAL, TEXT) so no text has to be parsed when loading.
//   An unsigned number keeps its 64 bits in the INTEGER. Kinds are below.
// - A list of texts (characteristic properties) is each text's length in decimal, a
//   colon and the text, one after the other: "5:alpha4:beta". Exact for any text, and
//   much quicker to read back than JSON, which matters for 16 characteristics an accessory.
class Columns {
public:
    enum Kind : int { absent = 0, boolean = 1, signedInteger = 2, unsignedInteger = 3, floating = 4, text = 5, other = 6 };

    static void bindUuid(Statement& statement, int index, const hk::Uuid& id);
    static void bindUuid(Statement& statement, int index, const std::optional<hk::Uuid>& id);
    static hk::Uuid uuid(const Statement& statement, int column);
    static std::optional<hk::Uuid> optionalUuid(const Statement& statement, int column);

    static void bindUuidList(Statement& statement, int index, const std::optional<std::vector<hk::Uuid>>& ids);
    static std::optional<std::vector<hk::Uuid>> uuidList(const Statement& statement, int column);

    // Binds the kind at `kindIndex` and the number at `kindIndex + 1`.
    static void bindNumber(Statement& statement, int kindIndex, const std::optional<hk::Number>& number);
    static std::optional<hk::Number> number(const Statement& statement, int kindColumn);
    static void bindValue(Statement& statement, int kindIndex, const hk::Value& value);
    static hk::Value value(const Statement& statement, int kindColumn);

    static std::string textList(const std::vector<std::string>& texts);
    static std::vector<std::string> textList(std::string_view encoded);
};

}  // namespace db
