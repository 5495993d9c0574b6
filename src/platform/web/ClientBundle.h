#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace web {

// The browser client joined into as few files as a first load needs: index.html's
// stylesheets become one file and its module script, with every module it imports, one
// module; both are named by a hash of their content, so a browser may keep them for good,
// and index.html is rewritten to name them.
//
// The modules are joined by their top-level statements, which start at the beginning of a
// line: `import { a, b as c } from "./x.js";` (over one or more lines), `import "./x.js";`,
// `import * as x from "./x.js";`, `export function|async function|class|const NAME`, and
// `export { a, b as c };`. Each module runs in a function of its own, in the order the
// imports ask for, and hands its exports to the modules that import it. Anything else at the
// start of a line that imports or exports (a default export, `export let`, `import.meta`, an
// import cycle, a module outside the folder) is refused with the reason, and the caller
// serves the files as they are.
struct ClientBundle {
    struct Asset {
        std::string name;  // "client.<hash>.js", "client.<hash>.css"
        std::string contentType;
        std::string body;
    };
    std::string index;                 // index.html naming the joined files
    std::vector<Asset> assets;         // the joined files (none when index.html names none)
    std::vector<std::string> sources;  // every file read, relative to the folder
    std::string preloadLinks;          // a Link header value announcing the assets ("" when none)
    // The page's classic scripts (`<script src="x.js">`) are put inline, so that they run as
    // the page is parsed without a request of their own; each one's CSP source
    // ("'sha256-<base64>'"), which index.html's Content-Security-Policy must name.
    std::vector<std::string> inlineScriptHashes;

    // Reads a file of the client's folder by its relative name ("index.html", "dom.js").
    using Reader = std::function<std::optional<std::string>(const std::string& name)>;

    // The bundle, or why it cannot be made.
    static std::variant<ClientBundle, std::string> build(const Reader& read);
};

// The SHA-256 of `data` in base64, as a Content-Security-Policy hash source gives it.
std::string sha256Base64(std::string_view data);

// The first 16 hex digits of the SHA-256 of `data`: the name a content gets.
std::string contentHash(std::string_view data);

}  // namespace web
