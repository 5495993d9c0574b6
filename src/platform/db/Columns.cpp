/*
 * Converts identifiers, numbers, values and text lists to and from SQLite columns, pairing each
 * writer with a reader that undoes it. Numbers and values span two adjacent columns, and the kind
 * in the first decides how the second is read. The value functions handle text and other kinds
 * themselves and hand the rest to the number functions. No state is kept between calls, and
 * readers throw std::invalid_argument on a wrong identifier length, an unknown kind or a malformed
 * text list.
 */
#include "platform/db/Columns.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace db {
namespace {

constexpr std::size_t uuidSize = 16;

// Reads 16 bytes without knowing how many there are, so callers check the blob's length first.
hk::Uuid uuidFromBytes(const std::uint8_t* bytes) {
    std::array<std::uint8_t, uuidSize> raw{};
    std::memcpy(raw.data(), bytes, uuidSize);
    return hk::Uuid(raw);
}

}  // namespace

void Columns::bindUuid(Statement& statement, int index, const hk::Uuid& id) {
    statement.bindBlob(index, std::span<const std::uint8_t>(id.bytes().data(), id.bytes().size()));
}

void Columns::bindUuid(Statement& statement, int index, const std::optional<hk::Uuid>& id) {
    if (id) {
        bindUuid(statement, index, *id);
    } else {
        statement.bindNull(index);
    }
}

hk::Uuid Columns::uuid(const Statement& statement, int column) {
    auto bytes = statement.blobView(column);
    if (bytes.size() != uuidSize) throw std::invalid_argument("an identifier is not 16 bytes long");
    return uuidFromBytes(bytes.data());
}

std::optional<hk::Uuid> Columns::optionalUuid(const Statement& statement, int column) {
    // Only NULL means no identifier; a blob of the wrong length still throws in uuid().
    if (statement.isNull(column)) return std::nullopt;
    return uuid(statement, column);
}

void Columns::bindUuidList(Statement& statement, int index, const std::optional<std::vector<hk::Uuid>>& ids) {
    if (!ids) {
        statement.bindNull(index);
        return;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(ids->size() * uuidSize);
    for (const auto& id : *ids) bytes.insert(bytes.end(), id.bytes().begin(), id.bytes().end());
    statement.bindBlob(index, bytes);  // an empty list is a zero-length blob, not NULL
}

std::optional<std::vector<hk::Uuid>> Columns::uuidList(const Statement& statement, int column) {
    if (statement.isNull(column)) return std::nullopt;
    auto bytes = statement.blobView(column);
    // A 40-byte blob leaves a remainder of 8 and throws, while a zero-length one passes and gives
    // an empty list, distinct from the nullopt for NULL. The check also keeps the loop below from
    // reading past the end.
    if (bytes.size() % uuidSize != 0) throw std::invalid_argument("an identifier list is not a multiple of 16 bytes");
    std::vector<hk::Uuid> ids;
    ids.reserve(bytes.size() / uuidSize);
    for (std::size_t at = 0; at < bytes.size(); at += uuidSize) ids.push_back(uuidFromBytes(bytes.data() + at));
    return ids;
}

void Columns::bindNumber(Statement& statement, int kindIndex, const std::optional<hk::Number>& number) {
    if (!number) {
        // Both parameters are set even without a number, so a reused statement cannot carry over
        // an earlier row's value.
        statement.bind(kindIndex, static_cast<int>(absent)).bindNull(kindIndex + 1);
        return;
    }
    switch (number->kind()) {
    case hk::Number::Kind::boolean:
        statement.bind(kindIndex, static_cast<int>(boolean)).bind(kindIndex + 1, number->boolValue());
        break;
    case hk::Number::Kind::signedInteger:
        statement.bind(kindIndex, static_cast<int>(signedInteger)).bind(kindIndex + 1, number->integerValue());
        break;
    case hk::Number::Kind::unsignedInteger: {
        // integerValue() saturates above INT64_MAX; the bits go in unchanged instead.
        std::uint64_t bits = std::stoull(number->stringValue());
        // Copying the bits stores 18446744073709551615 as -1, and number() copies them back to the
        // same unsigned value. SQL that compares or sorts this column sees the negative number.
        std::int64_t stored = 0;
        std::memcpy(&stored, &bits, sizeof stored);
        statement.bind(kindIndex, static_cast<int>(unsignedInteger)).bind(kindIndex + 1, stored);
        break;
    }
    case hk::Number::Kind::floating:
        // SQLite keeps NaN as NULL; the kind still says "floating", and NULL reads back as NaN.
        statement.bind(kindIndex, static_cast<int>(floating)).bind(kindIndex + 1, number->doubleValue());
        break;
    }
}

std::optional<hk::Number> Columns::number(const Statement& statement, int kindColumn) {
    int valueColumn = kindColumn + 1;
    switch (statement.integer(kindColumn)) {
    case absent: return std::nullopt;
    case boolean: return hk::Number::fromBool(statement.int64(valueColumn) != 0);
    case signedInteger: return hk::Number::fromInt(statement.int64(valueColumn));
    case unsignedInteger: {
        std::int64_t stored = statement.int64(valueColumn);
        std::uint64_t bits = 0;
        std::memcpy(&bits, &stored, sizeof bits);
        return hk::Number::fromUnsigned(bits);
    }
    case floating:
        // SQLite converts NULL to 0.0 when asked for a double, so NULL is tested first to keep a
        // stored NaN from turning into zero.
        return hk::Number::fromDouble(statement.isNull(valueColumn) ? std::nan("") : statement.real(valueColumn));
    // The text and other kinds end here too: value() takes them before it calls number(), so they
    // fail only where a plain number is expected.
    default: throw std::invalid_argument("unknown number kind " + std::to_string(statement.integer(kindColumn)));
    }
}

void Columns::bindValue(Statement& statement, int kindIndex, const hk::Value& value) {
    if (const auto* n = value.number()) {
        bindNumber(statement, kindIndex, *n);
    } else if (const auto* t = value.text()) {
        statement.bind(kindIndex, static_cast<int>(text)).bind(kindIndex + 1, *t);
    } else if (value.isOther()) {
        // Only the description is stored, so value() rebuilds an Other around that text.
        statement.bind(kindIndex, static_cast<int>(other)).bind(kindIndex + 1, value.description());
    } else {
        bindNumber(statement, kindIndex, std::nullopt);
    }
}

hk::Value Columns::value(const Statement& statement, int kindColumn) {
    switch (statement.integer(kindColumn)) {
    case absent: return hk::Value();
    case text: return hk::Value(statement.text(kindColumn + 1));
    case other: return hk::Value(hk::Value::Other{statement.text(kindColumn + 1)});
    // The dereference holds because number() returns nullopt only for absent, which is handled
    // above; an unknown kind throws inside it.
    default: return hk::Value(*number(statement, kindColumn));
    }
}

std::string Columns::textList(const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& text : texts) {
        // The length counts bytes, not characters, and lets a text contain colons or digits: "a:b"
        // becomes "3:a:b", and an empty text "0:".
        out += std::to_string(text.size());
        out += ':';
        out += text;
    }
    return out;
}

std::vector<std::string> Columns::textList(std::string_view encoded) {
    std::vector<std::string> texts;
    std::size_t at = 0;
    // For "5:alpha4:beta" the first pass finds the colon at 1, takes 5 bytes from 2 and moves to
    // 7; the second finds it at 8, takes 4 bytes from 9 and ends at 13, the size. Empty input
    // gives an empty list.
    while (at < encoded.size()) {
        std::size_t colon = encoded.find(':', at);
        std::size_t length = 0;
        auto [end, error] = std::from_chars(encoded.data() + at, encoded.data() + encoded.size(), length);
        // The digits must run right up to the colon, so "5x:" is refused. Comparing the length
        // with the bytes left, instead of adding it to the position, avoids overflow for huge
        // lengths: "3:ab" has 2 bytes left and throws.
        if (error != std::errc() || colon == std::string_view::npos || end != encoded.data() + colon ||
            length > encoded.size() - colon - 1) {
            throw std::invalid_argument("a text list is malformed");
        }
        texts.emplace_back(encoded.substr(colon + 1, length));
        at = colon + 1 + length;
    }
    return texts;
}

}  // namespace db
