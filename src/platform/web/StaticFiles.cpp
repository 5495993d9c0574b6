/*
 * Serves the browser client from one folder in two ways: as a bundle joined in memory and as
 * single files on disk. built() answers for the page and the joined assets, joining again first
 * when a recorded stamp no longer matches the disk. resolve() turns a request target into a file
 * below the root, and join() reads its sources through that same check. Serving rewrites the
 * mutable bundle, stamps and failure text with no locking here, so calls on one object must come
 * one at a time.
 */
#include "platform/web/StaticFiles.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

namespace web {

namespace {

// True when `inner` is `outer` or lies below it (both canonical).
bool isWithin(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    // Compares whole path components: "/srv/web2" is not within "/srv/web", though a text prefix
    // test would accept it.
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

}  // namespace

StaticFiles::StaticFiles(std::filesystem::path root) {
    std::error_code ec;
    auto canonical = std::filesystem::canonical(root, ec);
    // resolve() compares canonical file paths with the root, so a root left as a symbolic link
    // would match none of them. A folder that cannot be canonicalized keeps the path as given.
    root_ = ec ? std::move(root) : std::move(canonical);
    join();
}

std::optional<StaticFiles::Stamp> StaticFiles::stamp(const std::string& name) const {
    std::error_code ec;
    auto path = root_ / name;
    auto size = std::filesystem::file_size(path, ec);
    if (ec) return std::nullopt;
    auto modified = std::filesystem::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return Stamp{name, size, modified};
}

bool StaticFiles::sourcesChanged() const {
    // No stamps means not even index.html could be watched, so each page load tries the join
    // again.
    if (stamps_.empty()) return true;
    // An empty optional differs from every stamp, so a deleted source counts as changed too.
    return std::any_of(stamps_.begin(), stamps_.end(), [this](const Stamp& s) { return stamp(s.name) != s; });
}

void StaticFiles::join() const {
    // Each file is read through resolve(), so a module can name nothing outside the folder.
    auto made = ClientBundle::build([this](const std::string& name) -> std::optional<std::string> {
        auto file = resolve("/" + name);
        return file ? read(file->path) : std::nullopt;
    });
    // After a failed join there is no bundle, and the next join then leaves previous_ alone: the
    // assets of the last successful build stay available until another one replaces them.
    if (bundle_) previous_ = std::move(bundle_->assets);
    bundle_.reset();
    stamps_.clear();
    if (auto* why = std::get_if<std::string>(&made)) {
        // A folder without a page has nothing to join, which is no fault of the client's.
        if (resolve("/index.html")) failure_ = *why;
        else failure_.reset();
        // Watch index.html alone: a mended page is joined on its next load.
        if (auto s = stamp("index.html")) stamps_.push_back(*s);
        return;
    }
    failure_.reset();
    bundle_ = std::get<ClientBundle>(std::move(made));
    for (auto& name : bundle_->sources)
        if (auto s = stamp(name)) stamps_.push_back(*s);
}

std::optional<StaticFiles::Built> StaticFiles::built(std::string_view target) const {
    if (auto q = target.find_first_of("?#"); q != std::string_view::npos) target = target.substr(0, q);
    if (target == "/" || target == "/index.html") {
        // Only a page load looks for changed sources; asset requests are answered from the builds
        // already in memory.
        if (sourcesChanged()) join();
        if (!bundle_) return std::nullopt;
        std::string scriptSources;
        for (const auto& hash : bundle_->inlineScriptHashes) scriptSources += (scriptSources.empty() ? "" : " ") + hash;
        // The tag depends on the content alone, so joining again to the same page keeps a
        // browser's copy valid.
        return Built{bundle_->index, "text/html; charset=utf-8", '"' + contentHash(bundle_->index) + '"', "no-cache",
                     bundle_->preloadLinks, std::move(scriptSources)};
    }
    if (target.empty() || target.front() != '/') return std::nullopt;
    std::string_view name = target.substr(1);
    auto find = [&](const std::vector<ClientBundle::Asset>& assets) -> std::optional<Built> {
        for (auto& asset : assets)
            if (asset.name == name)
                return Built{asset.body, asset.contentType, '"' + asset.name + '"', "private, max-age=31536000, immutable", {}, {}};
        return std::nullopt;
    };
    // The current build is searched first, then the assets set aside by join().
    if (bundle_)
        if (auto found = find(bundle_->assets)) return found;
    return find(previous_);
}

std::optional<StaticFiles::File> StaticFiles::resolve(std::string_view target) const {
    if (auto q = target.find_first_of("?#"); q != std::string_view::npos) target = target.substr(0, q);
    if (target.empty() || target.front() != '/') return std::nullopt;
    std::string_view relative = target.substr(1);
    if (relative.empty()) relative = "index.html";
    // Only plain printable characters; anything percent-encoded is refused rather than
    // decoded, so an encoded dot or slash can never reach the file system.
    for (char c : relative) {
        // Where char is signed, UTF-8 bytes would be negative without the cast and be refused as
        // control characters.
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == '%' || c == '\\') return std::nullopt;
    }
    // Every segment must be a real name.
    std::filesystem::path rel;
    std::size_t start = 0;
    // The "<=" gives a trailing slash its own empty segment: for "css/" the last round starts at
    // 4, the size, and is refused. For "css" start becomes 4, past the size of 3, and the loop
    // ends.
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        std::string_view segment = relative.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
        rel /= std::string(segment);
        start = end + 1;
    }
    std::error_code ec;
    // canonical() follows links and fails for a missing file, so the containment check sees where
    // the file really lies.
    auto full = std::filesystem::canonical(root_ / rel, ec);
    if (ec || !isWithin(full, root_)) return std::nullopt;
    auto status = std::filesystem::status(full, ec);
    if (ec || !std::filesystem::is_regular_file(status)) return std::nullopt;
    auto size = std::filesystem::file_size(full, ec);
    if (ec) return std::nullopt;
    auto mtime = std::filesystem::last_write_time(full, ec);
    if (ec) return std::nullopt;
    std::ostringstream etag;
    // std::hex stays in force for both numbers: the tag of a 4096-byte file begins with "1000-".
    etag << '"' << std::hex << size << '-' << mtime.time_since_epoch().count() << '"';
    return File{full, contentType(full), etag.str()};
}

std::string StaticFiles::contentType(const std::filesystem::path& file) {
    static const std::array<std::pair<const char*, const char*>, 12> types{{
        {".html", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".json", "application/json"},
        {".webmanifest", "application/manifest+json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain; charset=utf-8"},
        {".map", "application/json"},
    }};
    // Only the last extension counts, and case matters: "app.js.map" is looked up as ".map", while
    // ".PNG" gets the fallback type.
    std::string ext = file.extension().string();
    for (auto& [e, type] : types)
        if (ext == e) return type;
    return "application/octet-stream";
}

std::optional<std::string> StaticFiles::read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    // An empty file sets failbit on out, not badbit on in, so it reads as an empty string rather
    // than a failure.
    out << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(out).str();
}

}  // namespace web
