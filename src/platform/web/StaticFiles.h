#pragma once

#include "platform/web/ClientBundle.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace web {

// The browser client's files, served from one folder and nothing outside it.
class StaticFiles {
public:
    struct File {
        std::filesystem::path path;
        std::string contentType;
        std::string etag;  // changes whenever the file's size or modification time does
    };

    // A file made in memory from the folder's files: the client joined into one module and
    // one stylesheet under names that change with their content (kept by a browser for good),
    // and the index.html that names them (revalidated on each load).
    struct Built {
        std::string body;
        std::string contentType;
        std::string etag;
        std::string cacheControl;
        std::string link;  // a Link header announcing the joined files ("" for those files themselves)
        std::string scriptSources;  // the hashes of index.html's inline scripts, for its policy
    };

    // Joins the client at once (see ClientBundle).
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

    // The built file a request target names: "/" and "/index.html" while the client could
    // be joined, and the joined files of this build and the one before (a page that read
    // index.html just before its sources changed still gets what it names). Nothing for
    // every other target, which resolve() serves from the folder. index.html is joined again
    // when one of the files it was made from has changed since.
    std::optional<Built> built(std::string_view target) const;

    // Why the client is served as separate files, or nothing when it is joined.
    const std::optional<std::string>& joinFailure() const { return failure_; }

private:
    struct Stamp {
        std::string name;
        std::uintmax_t size = 0;
        std::filesystem::file_time_type modified;
        bool operator==(const Stamp&) const = default;
    };

    std::optional<Stamp> stamp(const std::string& name) const;
    bool sourcesChanged() const;
    void join() const;

    std::filesystem::path root_;  // canonical when the folder exists
    // The joined client, remade when a source changes (hence mutable: serving is const).
    mutable std::optional<ClientBundle> bundle_;
    mutable std::vector<ClientBundle::Asset> previous_;
    mutable std::vector<Stamp> stamps_;
    mutable std::optional<std::string> failure_;
};

}  // namespace web
