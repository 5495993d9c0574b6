/*
 * Feeds small in-memory web clients to web::ClientBundle::build and checks the page, the joined
 * files and the failure texts that come out. Most tests start from smallClient, and those that
 * alter it work on a copy. Tests that expect a refusal call build and read the failure text, while
 * built reports a failure and carries on with an empty bundle. The last test instead reads the
 * client in the resource folder through web::StaticFiles, so it depends on the files that are
 * there.
 */
#include "platform/resources/Resources.h"
#include "platform/web/ClientBundle.h"
#include "platform/web/StaticFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>

namespace {

using Files = std::map<std::string, std::string>;

// The map stands in for the folder: a name it lacks gives nullopt, which is how the missing-module
// case gets its "cannot be read" failure without touching the disk.
std::variant<web::ClientBundle, std::string> build(const Files& files) {
    return web::ClientBundle::build([&](const std::string& name) -> std::optional<std::string> {
        auto it = files.find(name);
        if (it == files.end()) return std::nullopt;
        return it->second;
    });
}

// ADD_FAILURE marks the test as failed but does not return, so a value can still be handed back,
// which an ASSERT macro would not allow here. After a failure the caller holds an empty bundle, so
// a test must check the number of assets before it follows a pointer from asset().
web::ClientBundle built(const Files& files) {
    auto made = build(files);
    if (auto* why = std::get_if<std::string>(&made)) ADD_FAILURE() << *why;
    return std::get_if<web::ClientBundle>(&made) ? std::get<web::ClientBundle>(made) : web::ClientBundle{};
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The pointer leads into bundle.assets, so the bundle must be a variable that outlives it, not the
// temporary that built() returns. Null means that no asset has the extension.
const web::ClientBundle::Asset* asset(const web::ClientBundle& bundle, const std::string& extension) {
    for (auto& a : bundle.assets)
        if (a.name.size() > extension.size() && a.name.ends_with(extension)) return &a;
    return nullptr;
}

// A small client: a page with two stylesheets, preloads and a module that imports two
// modules, one of which imports the other (and one import spans lines and renames).
Files smallClient() {
    // main.js names view.js before util.js although view.js needs util.js, so the order of its
    // imports alone would not give a working order. The set also has a stylesheet without a final
    // newline, a whole-module import, a renamed import and an export under another name (inner as
    // one).
    return {
        {"index.html",
         "<!doctype html>\n<head>\n"
         "  <!-- <link rel=\"stylesheet\" href=\"old.css\"> -->\n"
         "  <link rel=\"stylesheet\" href=\"a.css\">\n"
         "  <link rel=\"stylesheet\" href=\"b.css\">\n"
         "  <script type=\"module\" src=\"main.js\"></script>\n"
         "  <link rel=\"modulepreload\" href=\"util.js\">\n"
         "  <link rel=\"modulepreload\" href=\"view.js\">\n"
         "  <link rel=\"icon\" href=\"icon.svg\">\n"
         "</head>\n<body></body>\n"},
        {"a.css", "body { color: red; }\n"},
        {"b.css", ".row { color: blue; }"},
        {"main.js", "import { View } from \"./view.js\";\nimport {\n  twice as double,\n} from \"./util.js\";\n"
                    "new View(double(2));\n"},
        {"view.js", "import * as util from \"./util.js\";\nexport class View {\n  constructor(n) { this.n = util.twice(n); }\n}\n"},
        {"util.js", "export function twice(n) { return n * 2; }\nexport const LIMIT = 3;\nconst inner = 1;\nexport { inner as one };\n"},
    };
}

TEST(ClientBundleTest, JoinsThePagesStylesheetsAndModulesIntoOneFileEach) {
    auto bundle = built(smallClient());
    ASSERT_EQ(bundle.assets.size(), 2u);
    const auto* css = asset(bundle, ".css");
    const auto* js = asset(bundle, ".js");
    ASSERT_TRUE(css && js);
    EXPECT_TRUE(std::regex_match(css->name, std::regex(R"(client\.[0-9a-f]{16}\.css)"))) << css->name;
    EXPECT_TRUE(std::regex_match(js->name, std::regex(R"(client\.[0-9a-f]{16}\.js)"))) << js->name;

    // The page names the joined files alone, where the first stylesheet and the script stood;
    // the commented-out stylesheet and the other links stay as they were.
    const std::string& page = bundle.index;
    // The text searched for runs over three lines without a gap, so it matches only if the second
    // stylesheet link and both preload links are gone with their line breaks.
    EXPECT_NE(page.find("  <link rel=\"stylesheet\" href=\"" + css->name + "\">\n"
                        "  <script type=\"module\" src=\"" + js->name + "\"></script>\n"
                        "  <link rel=\"icon\""), std::string::npos) << page;
    EXPECT_EQ(count(page, "rel=\"stylesheet\""), 2u) << page;  // the joined one and the comment's
    EXPECT_EQ(count(page, "modulepreload"), 0u) << page;
    EXPECT_EQ(count(page, "<script"), 1u) << page;
    EXPECT_NE(page.find("old.css"), std::string::npos);
    EXPECT_EQ(bundle.preloadLinks, "</" + css->name + ">; rel=preload; as=style, </" + js->name + ">; rel=modulepreload");

    // The stylesheets in the page's order.
    auto red = css->body.find("color: red"), blue = css->body.find("color: blue");
    EXPECT_TRUE(red != std::string::npos && blue != std::string::npos && red < blue) << css->body;

    // Each module once, after the ones it imports, with its imports bound to their exports.
    const std::string& code = js->body;
    // Each module's text is headed by a comment with its file name, and the positions of these
    // comments show the order: util.js first, as it imports nothing, and main.js last.
    auto util = code.find("// util.js"), view = code.find("// view.js"), main = code.find("// main.js");
    ASSERT_TRUE(util != std::string::npos && view != std::string::npos && main != std::string::npos) << code;
    EXPECT_TRUE(util < view && view < main) << code;
    EXPECT_EQ(count(code, "function twice"), 1u);
    EXPECT_NE(code.find("return Object.freeze({ twice, LIMIT, one: inner });"), std::string::npos) << code;
    // "import * as" binds the module's whole object, while named imports take it apart, and "twice
    // as double" turns into the destructuring form "twice: double".
    EXPECT_NE(code.find("const util = $module_util_js;"), std::string::npos) << code;
    EXPECT_NE(code.find("const { View } = $module_view_js;"), std::string::npos) << code;
    EXPECT_NE(code.find("const { twice: double } = $module_util_js;"), std::string::npos) << code;
    // A plain text search, so the sample modules must not use these words in strings or comments
    // either.
    EXPECT_EQ(code.find("export"), std::string::npos) << code;
    EXPECT_EQ(code.find("import"), std::string::npos) << code;

    // The modules are listed in the order they are reached from the page, main.js first, which is
    // not the order of their text in the joined file.
    EXPECT_EQ(bundle.sources, (std::vector<std::string>{"index.html", "a.css", "b.css", "main.js", "view.js", "util.js"}));
}

TEST(ClientBundleTest, AChangedSourceGivesItsFileANewNameAndLeavesTheOtherAlone) {
    auto before = built(smallClient());
    Files changed = smallClient();
    // The edit is in an imported module and not in main.js, so the new name shows that it depends
    // on more than the script the page names.
    changed["util.js"] += "export function thrice(n) { return n * 3; }\n";
    auto after = built(changed);
    ASSERT_EQ(before.assets.size(), 2u);
    ASSERT_EQ(after.assets.size(), 2u);
    EXPECT_NE(asset(before, ".js")->name, asset(after, ".js")->name);
    EXPECT_EQ(asset(before, ".css")->name, asset(after, ".css")->name);
    EXPECT_NE(before.index, after.index);
    EXPECT_EQ(built(smallClient()).index, before.index) << "the same sources give the same names";
}

TEST(ClientBundleTest, RefusesWhatItCannotJoinFaithfully) {
    struct Case {
        const char* what;
        std::string file, text;
        std::string reason;  // found in the failure
    } cases[] = {
        {"a default export", "util.js", "export default function () {}\n", "default export"},
        {"an exported let", "util.js", "export let count = 0;\n", "let or var"},
        {"an import cycle", "util.js", "import { View } from \"./view.js\";\nexport function twice(n) { return n; }\n",
         "import each other"},
        {"a name the module does not export", "view.js", "import { thrice } from \"./util.js\";\nexport class View {}\n",
         "view.js imports thrice, which util.js does not export"},
        {"a module outside the folder", "view.js", "import { x } from \"../secret.js\";\nexport class View {}\n",
         "outside the folder"},
        {"a bare module name", "view.js", "import { x } from \"lib\";\nexport class View {}\n", "not a file of the folder"},
        {"a missing module", "view.js", "import { x } from \"./gone.js\";\nexport class View {}\n", "gone.js cannot be read"},
        {"import.meta", "view.js", "export class View {}\nconst here = import.meta.url;\n", "import.meta"},
        {"a stylesheet for print only", "index.html",
         "<link rel=\"stylesheet\" href=\"a.css\" media=\"print\"><script type=\"module\" src=\"main.js\"></script>",
         "stylesheet"},
        {"two module scripts", "index.html",
         "<script type=\"module\" src=\"main.js\"></script><script type=\"module\" src=\"view.js\"></script>",
         "more than one module script"},
        {"an @import", "b.css", "@import url(c.css);\n", "@import"},
    };
    for (const auto& c : cases) {
        Files files = smallClient();
        files[c.file] = c.text;
        auto made = build(files);
        auto* why = std::get_if<std::string>(&made);
        // A case that is joined ends the whole test here, and the cases after it do not run; a
        // wrong reason below is only recorded, and the loop goes on.
        ASSERT_TRUE(why) << c.what << " was joined";
        EXPECT_NE(why->find(c.reason), std::string::npos) << c.what << ": " << *why;
    }
}

TEST(ClientBundleTest, APageWithoutStylesheetsOrModulesIsServedAsItIs) {
    auto bundle = built({{"index.html", "<!doctype html><title>Domivo</title><p>Hello</p>"}});
    EXPECT_TRUE(bundle.assets.empty());
    EXPECT_EQ(bundle.index, "<!doctype html><title>Domivo</title><p>Hello</p>");
    EXPECT_EQ(bundle.preloadLinks, "");
    EXPECT_TRUE(bundle.inlineScriptHashes.empty());
}

// A classic script runs where it stands while the page is parsed: its text is put there, so
// it needs no request, and its hash is given for the page's policy to allow it.
TEST(ClientBundleTest, PutsClassicScriptsInlineWithTheirHashes) {
    Files files = smallClient();
    // 7 is the length of "<head>\n", so the tag becomes the first line inside the head.
    files["index.html"].replace(files["index.html"].find("<head>\n") + 7, 0, "  <script src=\"boot.js\"></script>\n");
    files["boot.js"] = "abc";
    auto bundle = built(files);
    EXPECT_NE(bundle.index.find("<head>\n  <script>abc</script>\n"), std::string::npos) << bundle.index;
    EXPECT_EQ(bundle.index.find("boot.js"), std::string::npos) << bundle.index;
    // SHA-256 of "abc", in base64.
    EXPECT_EQ(bundle.inlineScriptHashes, std::vector<std::string>{"'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='"});
    EXPECT_EQ(bundle.assets.size(), 2u) << "the stylesheets and modules are joined as before";
    EXPECT_NE(std::find(bundle.sources.begin(), bundle.sources.end(), "boot.js"), bundle.sources.end())
        << "a changed script makes the page anew";

    // Text that would end the element early or open a comment inside it cannot stand inline.
    for (const char* text : {"let s = \"</script>\";", "let s = \"</SCRIPT \";", "// <!-- old\n"}) {
        // HTML ends a script at its end tag in any letter case, and a space after the name serves
        // as well as ">", hence the second text.
        files["boot.js"] = text;
        auto made = build(files);
        auto* why = std::get_if<std::string>(&made);
        ASSERT_TRUE(why) << text << " was put inline";
        EXPECT_NE(why->find("boot.js has"), std::string::npos) << *why;
    }
    // The loop left its last text in boot.js; the plain one is put back so that the added
    // attribute is the only ground for refusal below.
    files["boot.js"] = "abc";
    const std::string tag = "<script src=\"boot.js\">";
    files["index.html"].replace(files["index.html"].find(tag), tag.size(), "<script src=\"boot.js\" async>");
    auto made = build(files);
    ASSERT_TRUE(std::get_if<std::string>(&made)) << "a script with other attributes is not moved";
}

// The client that ships: every module it has is joined, so a module written in a form the
// joiner does not take fails here and not only in a browser.
TEST(ClientBundleTest, TheShippedClientIsJoined) {
    web::StaticFiles files(resources::path("web"));
    ASSERT_FALSE(files.joinFailure()) << *files.joinFailure();
    auto page = files.built("/");
    ASSERT_TRUE(page);
    std::smatch js, css;
    // The group in parentheses captures the file name, used below to ask for the script. The match
    // refers to page->body, so page must stay alive until then.
    ASSERT_TRUE(std::regex_search(page->body, js, std::regex(R"(<script type="module" src="(client\.[0-9a-f]{16}\.js)\">)")))
        << page->body;
    ASSERT_TRUE(std::regex_search(page->body, css, std::regex(R"re(<link rel="stylesheet" href="(client\.[0-9a-f]{16}\.css)">)re")));
    // The module, and the script that opens the socket early, inline and allowed by its hash.
    EXPECT_EQ(count(page->body, "<script"), 2u);
    EXPECT_NE(page->body.find("<script>//"), std::string::npos) << page->body;
    EXPECT_NE(page->body.find("domivoBoot"), std::string::npos);
    // A SHA-256 is 32 bytes, which base64 writes as 43 characters and one "=". The whole text must
    // match, so exactly one hash is listed.
    EXPECT_TRUE(std::regex_match(page->scriptSources, std::regex(R"('sha256-[A-Za-z0-9+/]{43}=')"))) << page->scriptSources;
    EXPECT_EQ(count(page->body, "rel=\"stylesheet\""), 1u);
    auto code = files.built("/" + js[1].str());
    ASSERT_TRUE(code);
    // The line breaks on both sides make the name a comment line of its own. A module that is
    // renamed or dropped must be changed in this list too.
    for (const char* module : {"app.js", "connection.js", "render.js", "table.js", "controls.js", "chart.js", "dom.js"})
        EXPECT_NE(code->body.find(std::string("\n// ") + module + "\n"), std::string::npos) << module;
}

}  // namespace
