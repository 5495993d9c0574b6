#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace web {

// The browser client's files, served from one folder and nothing outside it.
class StaticFiles {
public:
    struct File {
        std::filesystem::path path;
        std::string contentType;
        std::string etag;  // changes whenever the file's size or modification time does
    };

    explicit StaticFiles(std::filesystem::path root);

    const std::filesystem::path& root() const { return root_; }

    // The file a request target names ("/" is index.html; a query is ignored), or nothing
    // when there is none or the target is not a plain path inside the folder: any "." or
    // ".." segment, empty segment, backslash, control character, percent-encoding or
    // absolute path gives nothing, and so does a link that leads outside.
    std::optional<File> resolve(std::string_view target) const;

    // The Content-Type of a file by its extension (application/octet-stream when unknown).
    static std::string contentType(const std::filesystem::path& file);

    // The whole file, or nothing when it cannot be read.
    static std::optional<std::string> read(const std::filesystem::path& file);

private:
    std::filesystem::path root_;  // canonical when the folder exists
};

}  // namespace web
