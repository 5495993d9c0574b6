/*
 * Turns a page and the files it names into one stylesheet, one module and inline classic scripts.
 * build() scans index.html into tags, sorts them by kind, reads each named file through the
 * caller's reader and collects a replacement text per tag, then copies the page once with those
 * replacements in place. For the module script, loadModules() walks the imports depth first,
 * readModule() rewrites each source line by line, and joinModules() prints the results in
 * dependency order. Parsing covers only the forms it recognises; anything else it detects comes
 * back as a Failure string, which ends the build with no partial bundle.
 */
#include "platform/web/ClientBundle.h"

#include <openssl/evp.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace web {

namespace {

using Failure = std::string;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
// ASCII letters only, so a name with other letters counts as unreadable in an import or export and
// the build is refused. The tag scanner uses the same character set to find where a tag's name
// ends.
bool isIdentifierStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}
bool isIdentifierPart(char c) { return isIdentifierStart(c) || (c >= '0' && c <= '9'); }

bool isIdentifier(std::string_view s) {
    // The empty test has to come first, since front() on an empty view is undefined.
    if (s.empty() || !isIdentifierStart(s.front())) return false;
    return std::all_of(s.begin(), s.end(), isIdentifierPart);
}

// A name inside the folder, joined onto `base`'s folder: plain segments only.
std::optional<std::string> joinRelative(std::string_view base, std::string_view specifier) {
    std::string folder;
    // The folder part keeps its slash: "lib/a.js" gives "lib/", while "main.js" has no slash and
    // gives "". So "./dom.js" imported from "main.js" is joined as "./dom.js" and comes out as
    // "dom.js".
    if (auto slash = base.rfind('/'); slash != std::string_view::npos) folder = std::string(base.substr(0, slash + 1));
    std::string joined = folder + std::string(specifier);
    std::vector<std::string> segments;
    std::size_t start = 0;
    // Uses <= so that a text ending in '/' yields one last empty segment, which is refused below;
    // "a/" is split into "a" and "". An empty text is refused the same way.
    while (start <= joined.size()) {
        std::size_t end = joined.find('/', start);
        if (end == std::string::npos) end = joined.size();
        std::string segment = joined.substr(start, end - start);
        // A "." is tolerated only as the very first segment, where it is dropped. Module names
        // therefore have one spelling each, which matters because loadModules() recognises a
        // module it has already seen by comparing names.
        if (segment == "." && start != 0) return std::nullopt;
        if (segment == "..") return std::nullopt;
        if (segment.empty()) return std::nullopt;
        if (segment != ".") segments.push_back(std::move(segment));
        start = end + 1;
    }
    std::string out;
    for (auto& s : segments) out += (out.empty() ? "" : "/") + s;
    return out;
}

// A plain file name of the folder as an HTML attribute gives it: no folder, query or scheme.
bool isPlainName(std::string_view name) {
    // Refusing a leading dot rules out "." and ".." as well as hidden files.
    if (name.empty() || name.front() == '.') return false;
    return name.find_first_of("/\\?#:%\"'<> ") == std::string_view::npos;
}

// ---- index.html ----

struct Tag {
    std::size_t begin = 0, end = 0;  // the tag's text (a script's through its end tag)
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;  // names lower-cased

    // Expects a lower-case key, as the stored names are. The first of several equal attributes
    // wins, and one written without a value gives an empty string rather than null. The pointer
    // refers into this tag, so it is valid only while the tag stays in place and unchanged.
    const std::string* attribute(std::string_view key) const {
        for (auto& [k, v] : attributes)
            if (k == key) return &v;
        return nullptr;
    }
};

// Changes ASCII letters only and never the length, so an offset found in the result is also valid
// in the original text. scanTags() depends on that when it looks for a script's end.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The <link> and <script> tags of the page, outside comments.
std::variant<std::vector<Tag>, Failure> scanTags(const std::string& html) {
    std::vector<Tag> tags;
    std::size_t at = 0;
    while ((at = html.find('<', at)) != std::string::npos) {
        // Comments are skipped whole, so a tag that is commented out is neither joined nor
        // replaced.
        if (html.compare(at, 4, "<!--") == 0) {
            auto close = html.find("-->", at + 4);
            if (close == std::string::npos) return Failure("index.html has a comment that does not end");
            at = close + 3;
            continue;
        }
        std::size_t nameEnd = at + 1;
        while (nameEnd < html.size() && isIdentifierPart(html[nameEnd])) ++nameEnd;
        std::string name = lower(std::string_view(html).substr(at + 1, nameEnd - at - 1));
        if (name != "link" && name != "script") {
            // Resumes after the name. For an end tag such as "</p>" the name is empty and nameEnd
            // is at + 1, so the scan still advances.
            at = nameEnd;
            continue;
        }
        Tag tag;
        tag.begin = at;
        tag.name = name;
        std::size_t p = nameEnd;
        for (;;) {
            while (p < html.size() && isSpace(html[p])) ++p;
            if (p >= html.size()) return Failure("index.html has a <" + name + "> tag that does not end");
            if (html[p] == '>') break;
            if (html[p] == '/' && p + 1 < html.size() && html[p + 1] == '>') {
                ++p;
                break;
            }
            std::size_t keyStart = p;
            while (p < html.size() && !isSpace(html[p]) && html[p] != '=' && html[p] != '>') ++p;
            std::string key = lower(std::string_view(html).substr(keyStart, p - keyStart));
            std::string value;
            if (p < html.size() && html[p] == '=') {
                ++p;
                // A quoted value runs to the matching quote, so a '>' or a space inside it does
                // not end the tag. The value is kept as written, with character references left
                // undecoded.
                if (p < html.size() && (html[p] == '"' || html[p] == '\'')) {
                    char quote = html[p];
                    auto close = html.find(quote, p + 1);
                    if (close == std::string::npos) return Failure("index.html has an attribute that does not end");
                    value = html.substr(p + 1, close - p - 1);
                    p = close + 1;
                } else {
                    std::size_t valueStart = p;
                    while (p < html.size() && !isSpace(html[p]) && html[p] != '>') ++p;
                    value = html.substr(valueStart, p - valueStart);
                }
            }
            tag.attributes.emplace_back(std::move(key), std::move(value));
        }
        // p stands on the closing '>', and end is one past it, so begin and end form a half-open
        // range.
        tag.end = p + 1;
        if (name == "script") {
            // close is counted from tag.end, not from the start of the page. For `<script
            // src="a.js"></script>` at offset 0, tag.end is 19 and close is 0; adding the 9
            // characters of "</script>" gives 28. Taking the element through its end tag also
            // keeps a '<' in the script's text from being read as a tag.
            auto close = lower(std::string_view(html).substr(tag.end)).find("</script>");
            if (close == std::string::npos) return Failure("index.html has a <script> that does not end");
            tag.end += close + 9;
        }
        at = tag.end;
        tags.push_back(std::move(tag));
    }
    return tags;
}

// Guards the rewriting in build(), which writes new tags from scratch: an attribute outside the
// allowed list, such as media on a stylesheet, would otherwise be lost silently.
bool onlyAttributes(const Tag& tag, std::initializer_list<std::string_view> allowed) {
    return std::all_of(tag.attributes.begin(), tag.attributes.end(), [&](auto& a) {
        return std::find(allowed.begin(), allowed.end(), a.first) != allowed.end();
    });
}

// A tag's text widened to its whole line when nothing else stands on that line.
std::pair<std::size_t, std::size_t> wholeLine(const std::string& html, std::size_t begin, std::size_t end) {
    // Removing a tag alone on its line should leave no blank line. In "a\n  <x>\nb" the tag spans
    // 4 to 7; b goes back to 2, e stops at the line break at 7, and the range {2, 8} leaves
    // "a\nb". If something else shares the line, the range is returned unchanged.
    std::size_t b = begin;
    while (b > 0 && (html[b - 1] == ' ' || html[b - 1] == '\t')) --b;
    std::size_t e = end;
    while (e < html.size() && (html[e] == ' ' || html[e] == '\t' || html[e] == '\r')) ++e;
    if ((b == 0 || html[b - 1] == '\n') && (e == html.size() || html[e] == '\n'))
        return {b, e < html.size() ? e + 1 : e};
    return {begin, end};
}

// ---- modules ----

struct Binding {
    std::string imported;  // the name the other module exports ("*" for the whole module)
    std::string local;
};

// Where an import stood in a module's body until the imported modules are known (a
// control character no source line starts with).
constexpr std::string_view importMark = "\x01import ";

// One statement's imports. An empty binding list means the module is imported for its effects
// alone. The position in Module::imports is the number written after importMark in the body, so
// the list must not be reordered before loadModules() has replaced the marks.
struct Import {
    std::string module;  // the file, relative to the folder
    std::vector<Binding> bindings;
};

// Built by readModule() with marks where its imports stood; loadModules() then sets the variable
// and replaces the marks once the imported modules are known. Only after that is the body plain
// JavaScript that joinModules() can print.
struct Module {
    std::string name;
    std::string body;  // the source with its imports and exports rewritten
    std::vector<Import> imports;
    std::vector<Binding> exports;  // imported = the local name, local = the exported name
    std::string variable;
};

// Parses `{ a, b as c }` from s[p]; p moves past the brace.
std::variant<std::vector<Binding>, Failure> parseNameList(std::string_view s, std::size_t& p) {
    std::vector<Binding> out;
    auto skip = [&] {
        while (p < s.size() && isSpace(s[p])) ++p;
    };
    // Returns an empty string when no identifier character follows, which the callers turn into a
    // failure through isIdentifier() or through the comparison with "as".
    auto word = [&] {
        skip();
        std::size_t start = p;
        while (p < s.size() && isIdentifierPart(s[p])) ++p;
        return std::string(s.substr(start, p - start));
    };
    // The caller must have checked that s[p] is the opening brace; it is stepped over unseen.
    ++p;  // '{'
    for (;;) {
        skip();
        // Tested before a name is read, so both an empty list and a trailing comma are accepted,
        // as in `{ a, }`.
        if (p < s.size() && s[p] == '}') {
            ++p;
            return out;
        }
        std::string first = word();
        if (!isIdentifier(first)) return Failure("a name list it cannot read");
        std::string second = first;
        // Remembers the place after the first name, because looking for "as" consumes a word. If
        // the word is something else, p goes back and the separator test below judges what stands
        // there. `b as c` yields {b, c}, and a plain `a` yields {a, a}.
        std::size_t mark = p;
        if (word() == "as") {
            second = word();
            if (!isIdentifier(second)) return Failure("a name list it cannot read");
        } else {
            p = mark;
        }
        out.push_back({first, second});
        skip();
        if (p < s.size() && s[p] == ',') {
            ++p;
        } else if (p < s.size() && s[p] == '}') {
            // The brace is left unread, so that the test at the top of the loop is the one place
            // where the list ends.
            continue;
        } else {
            return Failure("a name list it cannot read");
        }
    }
}

// A quoted module name at s[p]; p moves past it.
std::optional<std::string> parseQuoted(std::string_view s, std::size_t& p) {
    while (p < s.size() && isSpace(s[p])) ++p;
    if (p >= s.size() || (s[p] != '"' && s[p] != '\'')) return std::nullopt;
    char quote = s[p];
    auto close = s.find(quote, p + 1);
    if (close == std::string_view::npos) return std::nullopt;
    std::string out(s.substr(p + 1, close - p - 1));
    p = close + 1;
    return out;
}

// True when nothing but white space and at most one semicolon remains. The callers drop the whole
// text they pass here from the module's body, so a second statement or a comment on the same line
// has to be refused rather than lost.
bool endsStatement(std::string_view s, std::size_t p) {
    while (p < s.size() && isSpace(s[p])) ++p;
    if (p < s.size() && s[p] == ';') ++p;
    while (p < s.size() && isSpace(s[p])) ++p;
    return p == s.size();
}

// One `import ...;` statement (its whole text), relative to module `from`.
std::variant<Import, Failure> parseImport(std::string_view text, const std::string& from) {
    std::size_t p = 6;  // past "import"
    while (p < text.size() && isSpace(text[p])) ++p;
    Import out;
    if (p < text.size() && text[p] == '{') {
        auto names = parseNameList(text, p);
        if (auto* f = std::get_if<Failure>(&names)) return *f;
        out.bindings = std::get<std::vector<Binding>>(std::move(names));
    } else if (p < text.size() && text[p] == '*') {
        ++p;
        while (p < text.size() && isSpace(text[p])) ++p;
        if (text.substr(p, 2) != "as") return Failure("an import it cannot read");
        p += 2;
        while (p < text.size() && isSpace(text[p])) ++p;
        std::size_t start = p;
        while (p < text.size() && isIdentifierPart(text[p])) ++p;
        std::string local(text.substr(start, p - start));
        if (!isIdentifier(local)) return Failure("an import it cannot read");
        out.bindings.push_back({"*", local});
    } else if (p < text.size() && (text[p] == '"' || text[p] == '\'')) {
        // Imported for its effects alone.
    } else {
        return Failure("a default import, which is not joined");
    }
    // Only an import with bindings has the word "from"; an import for effects goes straight to its
    // quoted name.
    if (!out.bindings.empty()) {
        while (p < text.size() && isSpace(text[p])) ++p;
        if (text.substr(p, 4) != "from") return Failure("an import it cannot read");
        p += 4;
    }
    auto specifier = parseQuoted(text, p);
    if (!specifier || !endsStatement(text, p)) return Failure("an import it cannot read");
    // A bare name such as "lodash" or an absolute path or address is refused here, before
    // joinRelative() would treat it as a name inside the folder.
    if (specifier->rfind("./", 0) != 0 && specifier->rfind("../", 0) != 0)
        return Failure("an import of \"" + *specifier + "\", which is not a file of the folder");
    auto joined = joinRelative(from, *specifier);
    if (!joined) return Failure("an import of \"" + *specifier + "\", which is outside the folder");
    out.module = *joined;
    return out;
}

// The name an `export <declaration>` line declares, or "" with `why` it is not joined.
std::string declaredName(std::string_view rest, Failure& why) {
    auto refuse = [&](const char* reason) {
        why = reason;
        return std::string();
    };
    // Consumes the keyword and the white space after it, but only as a whole word: "const" does
    // not match at the start of "constant". When it returns false, rest is untouched, so the next
    // keyword can be tried.
    auto take = [&](std::string_view keyword) {
        if (rest.substr(0, keyword.size()) != keyword) return false;
        if (rest.size() > keyword.size() && isIdentifierPart(rest[keyword.size()])) return false;
        rest.remove_prefix(keyword.size());
        while (!rest.empty() && isSpace(rest.front())) rest.remove_prefix(1);
        return true;
    };
    if (take("default")) return refuse("a default export, which is not joined");
    if (take("let") || take("var")) return refuse("an exported let or var, whose changes would not reach the importers");
    if (take("async")) {
        if (!take("function")) return refuse("an export it cannot read");
    } else if (!take("function") && !take("class") && !take("const")) {
        return refuse("an export it cannot read");
    }
    // A generator's star may stand against the keyword or the name, as in `function* f` and
    // `function *f`; either way it is skipped.
    if (!rest.empty() && rest.front() == '*') {
        rest.remove_prefix(1);
        while (!rest.empty() && isSpace(rest.front())) rest.remove_prefix(1);
    }
    std::size_t n = 0;
    while (n < rest.size() && isIdentifierPart(rest[n])) ++n;
    std::string name(rest.substr(0, n));
    // Also refuses a destructuring export such as `const { a } = x`, where no name follows the
    // keyword.
    if (!isIdentifier(name)) return refuse("an export it cannot read");
    return name;
}

bool startsWord(std::string_view line, std::string_view word) {
    if (line.substr(0, word.size()) != word) return false;
    if (line.size() == word.size()) return true;
    char next = line[word.size()];
    // An `import(` or `import.` at the start of a line is an expression rather than a statement,
    // so it is not matched here. Forms without a space, such as `import{a}`, are still matched.
    return !isIdentifierPart(next) && next != '(' && next != '.';
}

std::variant<Module, Failure> readModule(const std::string& name, const std::string& source) {
    Module module;
    module.name = name;
    // Searched for in the whole text, so a mention in a comment or a string refuses the module
    // too. In a joined file import.meta.url would give the address of the bundle instead of the
    // module's own.
    if (source.find("import.meta") != std::string::npos) return Failure(name + " uses import.meta, which is not joined");
    std::size_t at = 0;
    int lineNumber = 0;
    // Takes lineNumber by reference, so a message carries the line being read at that moment. For
    // an import over several lines that is its first line.
    auto fail = [&](const std::string& why) { return Failure(name + ":" + std::to_string(lineNumber) + " has " + why); };
    while (at < source.size()) {
        ++lineNumber;
        std::size_t end = source.find('\n', at);
        std::size_t next = end == std::string::npos ? source.size() : end + 1;
        std::string_view line(source.data() + at, next - at);
        if (startsWord(line, "import")) {
            // The statement runs to its semicolon, over as many lines as it takes.
            std::size_t semicolon = source.find(';', at);
            // An import without its own semicolon runs on to the next one in the source. The extra
            // text then fails endsStatement(), so the statement is refused instead of swallowing
            // the code after it.
            if (semicolon == std::string::npos) return fail("an import that does not end");
            std::size_t statementEnd = source.find('\n', semicolon);
            statementEnd = statementEnd == std::string::npos ? source.size() : statementEnd + 1;
            std::string_view text(source.data() + at, statementEnd - at);
            auto parsed = parseImport(text, name);
            if (auto* f = std::get_if<Failure>(&parsed)) return fail(*f);
            module.imports.push_back(std::get<Import>(std::move(parsed)));
            lineNumber += static_cast<int>(std::count(text.begin(), text.end(), '\n')) - 1;
            // The mark takes a line of its own holding the index into imports, for instance 0 for
            // the first one. It is resolved later because the target's variable and exports are
            // not known until that module has been loaded.
            module.body += std::string(importMark) + std::to_string(module.imports.size() - 1) + "\n";
            at = statementEnd;
            continue;
        }
        if (startsWord(line, "export")) {
            std::string_view rest = line.substr(6);
            while (!rest.empty() && isSpace(rest.front())) rest.remove_prefix(1);
            if (!rest.empty() && rest.front() == '{') {
                // Only the current line is handed over, so unlike an import, an export list has to
                // close on the line it starts on. The line is left out of the body; joinModules()
                // writes the exports as a return statement instead.
                std::size_t p = 0;
                auto names = parseNameList(rest, p);
                if (auto* f = std::get_if<Failure>(&names)) return fail(*f);
                if (!endsStatement(rest, p)) return fail("an export it cannot read");
                for (auto& b : std::get<std::vector<Binding>>(names)) module.exports.push_back(b);
                at = next;
                continue;
            }
            if (!rest.empty() && rest.front() == '*') return fail("an export from another module, which is not joined");
            Failure why;
            std::string local = declaredName(rest, why);
            if (local.empty()) return fail(why);
            module.exports.push_back({local, local});
            // The declaration stays without its `export` word, which would be a syntax error
            // inside a function. rest still ends with the line break.
            module.body += rest;
            at = next;
            continue;
        }
        module.body += line;
        at = next;
    }
    std::set<std::string> seen;
    // e.local is the exported name here. Twice the same key in the returned object would be legal
    // JavaScript, with the later value silently winning, whereas a real module would not load.
    for (auto& e : module.exports)
        if (!seen.insert(e.local).second) return Failure(name + " exports " + e.local + " twice");
    return module;
}

std::string variableFor(const std::string& name, std::set<std::string>& taken) {
    std::string base = "$module_";
    for (char c : name) base += isIdentifierPart(c) ? c : '_';
    std::string variable = base;
    // The insertion is itself the test, so the loop ends with the name reserved. "a-b.js" and
    // "a_b.js" both map to "$module_a_b_js"; the second one becomes "$module_a_b_js_2".
    for (int n = 2; !taken.insert(variable).second; ++n) variable = base + "_" + std::to_string(n);
    return variable;
}

// Every module the entry reaches, each after the modules it imports.
std::variant<std::vector<Module>, Failure> loadModules(const std::string& entry, const ClientBundle::Reader& read,
                                                       std::vector<std::string>& sources) {
    std::vector<Module> ordered;
    std::map<std::string, std::size_t> done;  // name -> index in ordered
    std::vector<std::string> path;             // the imports being followed, to find a cycle
    std::set<std::string> variables;

    // Depth-first visit that appends a module after its imports. If main imports a and b, and a
    // imports b, the result is b, a, main. A module reached twice is found in done and read only
    // once, and path holds just the modules whose imports are still being followed, so meeting a
    // name there means a cycle.
    std::function<std::optional<Failure>(const std::string&)> visit = [&](const std::string& name) -> std::optional<Failure> {
        if (done.count(name)) return std::nullopt;
        if (std::find(path.begin(), path.end(), name) != path.end()) {
            std::string cycle;
            for (auto it = std::find(path.begin(), path.end(), name); it != path.end(); ++it) cycle += *it + " → ";
            return Failure("the modules import each other (" + cycle + name + "), which is not joined");
        }
        auto source = read(name);
        if (!source) return Failure(name + " cannot be read");
        // Recorded before parsing, in the order of reading, which differs from the order of
        // ordered: an importer comes before its imports here.
        sources.push_back(name);
        auto parsed = readModule(name, *source);
        if (auto* f = std::get_if<Failure>(&parsed)) return *f;
        Module module = std::get<Module>(std::move(parsed));
        path.push_back(name);
        for (auto& import : module.imports)
            if (auto failure = visit(import.module)) return failure;
        path.pop_back();
        module.variable = variableFor(name, variables);
        done[name] = ordered.size();
        // Appended only now, with its index noted just before. Since ordered only grows, the
        // indices in done stay right, and the entry always ends up last, which joinModules()
        // relies on.
        ordered.push_back(std::move(module));
        return std::nullopt;
    };
    if (auto failure = visit(entry)) return *failure;

    // Each import must name what the other module exports: a module would otherwise fail
    // to load, and a joined one would see an undefined name instead.
    for (auto& module : ordered) {
        // The new body is built apart because line is a view into module.body; writing to that
        // while reading would leave the view dangling.
        std::string body;
        std::size_t at = 0;
        while (at < module.body.size()) {
            std::size_t end = module.body.find('\n', at);
            std::size_t next = end == std::string::npos ? module.body.size() : end + 1;
            std::string_view line(module.body.data() + at, next - at);
            if (line.rfind(importMark, 0) == 0) {
                // The number ends at the line break, where std::stoul stops. The lookup in done
                // cannot miss, since visit() has succeeded for each import by this point.
                const Import& import = module.imports[std::stoul(std::string(line.substr(importMark.size())))];
                const Module& target = ordered[done.at(import.module)];
                std::string names;
                for (auto& b : import.bindings) {
                    if (b.imported == "*") {
                        body += "const " + b.local + " = " + target.variable + ";\n";
                        continue;
                    }
                    bool exported = std::any_of(target.exports.begin(), target.exports.end(),
                                                [&](auto& e) { return e.local == b.imported; });
                    if (!exported) return Failure(module.name + " imports " + b.imported + ", which " + target.name + " does not export");
                    // Import renaming becomes destructuring, where the colon replaces "as":
                    // `import { a, b as c } from "./x.js"` turns into `const { a, b: c } =
                    // $module_x_js;`.
                    names += (names.empty() ? "" : ", ") + (b.imported == b.local ? b.local : b.imported + ": " + b.local);
                }
                // An import for effects leaves no line behind. The module has still run by then,
                // as its function stands earlier in the joined file.
                if (!names.empty()) body += "const { " + names + " } = " + target.variable + ";\n";
            } else {
                body += line;
            }
            at = next;
        }
        module.body = std::move(body);
    }
    return ordered;
}

std::string joinModules(const std::vector<Module>& modules) {
    std::string out = "// The client's modules joined into one, each in a function of its own.\n";
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const Module& m = modules[i];
        // The entry is the last module and needs no variable or return value: nothing can import
        // it, since that would be a cycle.
        const bool entry = i + 1 == modules.size();
        out += "\n// " + m.name + "\n";
        out += entry ? "(() => {\n" : "const " + m.variable + " = (() => {\n";
        out += m.body;
        // Without this break, a source whose last line is a // comment would swallow the return
        // statement or the closing brace that follows.
        if (!out.empty() && out.back() != '\n') out += '\n';
        if (!entry) {
            std::string names;
            for (auto& e : m.exports)
                names += (names.empty() ? "" : ", ") + (e.imported == e.local ? e.local : e.local + ": " + e.imported);
            out += "return Object.freeze({ " + names + " });\n";
        }
        out += "})();\n";
    }
    return out;
}

std::string hashedName(std::string_view stem, std::string_view body, std::string_view extension) {
    return std::string(stem) + "." + contentHash(body) + std::string(extension);
}

}  // namespace

std::string sha256Base64(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
    // Base64 writes 4 characters per started group of 3 bytes: for 32 bytes that is 4 * 11 = 44.
    // EVP_EncodeBlock also writes a closing NUL, which falls on the string's own terminator and is
    // not included in the count it returns.
    std::string out(4 * ((size + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest, static_cast<int>(size));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::string contentHash(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    // Eight bytes at two digits each give the 16 digits; the high half goes first, so a byte 0xaf
    // is written "af".
    for (unsigned int i = 0; i < 8 && i < size; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xf];
    }
    return out;
}

std::variant<ClientBundle, std::string> ClientBundle::build(const Reader& read) {
    ClientBundle bundle;
    auto page = read("index.html");
    if (!page) return Failure("index.html cannot be read");
    bundle.sources.push_back("index.html");
    auto scanned = scanTags(*page);
    if (auto* f = std::get_if<Failure>(&scanned)) return *f;
    auto& tags = std::get<std::vector<Tag>>(scanned);

    // These point into tags, which must not grow or move until the page has been rewritten below.
    std::vector<const Tag*> stylesheets, preloads, classicScripts;
    const Tag* script = nullptr;
    for (auto& tag : tags) {
        const std::string* rel = tag.attribute("rel");
        const std::string* type = tag.attribute("type");
        if (tag.name == "link" && rel && lower(*rel) == "stylesheet") {
            const std::string* href = tag.attribute("href");
            if (!onlyAttributes(tag, {"rel", "href"}) || !href || !isPlainName(*href))
                return Failure("index.html has a stylesheet that is not joined (only rel and a plain href are)");
            stylesheets.push_back(&tag);
        } else if (tag.name == "link" && rel && lower(*rel) == "modulepreload") {
            preloads.push_back(&tag);
        } else if (tag.name == "script" && type && lower(*type) == "module") {
            const std::string* src = tag.attribute("src");
            if (!src) return Failure("index.html has a module script without src, which is not joined");
            if (script) return Failure("index.html has more than one module script");
            if (!onlyAttributes(tag, {"type", "src"}) || !isPlainName(*src))
                return Failure("index.html has a module script that is not joined (only type and a plain src are)");
            script = &tag;
        } else if (tag.name == "script" && tag.attribute("src") && (!type || lower(*type) == "text/javascript")) {
            if (!onlyAttributes(tag, {"src", "type"}) || !isPlainName(*tag.attribute("src")))
                return Failure("index.html has a script that is not joined (only a plain src is)");
            classicScripts.push_back(&tag);
        }
    }

    // What takes each tag's place: the first stylesheet becomes the joined one, the module
    // script the joined module; the other stylesheets and the preloads go.
    std::vector<std::pair<const Tag*, std::string>> replacements;
    std::vector<std::string> links;
    if (!stylesheets.empty()) {
        std::string css;
        for (const Tag* tag : stylesheets) {
            const std::string& href = *tag->attribute("href");
            auto text = read(href);
            if (!text) return Failure(href + " cannot be read");
            bundle.sources.push_back(href);
            // An @import or @charset is only allowed at the start of a stylesheet.
            if (text->find("@import") != std::string::npos || text->find("@charset") != std::string::npos)
                return Failure(href + " has an @import or @charset, which is not joined");
            // The files are joined in page order, so later rules keep overriding earlier ones. The
            // comment naming the file is part of the hashed text, so renaming a stylesheet changes
            // the bundle's name too.
            css += "/* " + href + " */\n" + *text;
            if (!css.empty() && css.back() != '\n') css += '\n';
        }
        std::string name = hashedName("client", css, ".css");
        replacements.emplace_back(stylesheets.front(), "<link rel=\"stylesheet\" href=\"" + name + "\">");
        for (std::size_t i = 1; i < stylesheets.size(); ++i) replacements.emplace_back(stylesheets[i], "");
        links.push_back("</" + name + ">; rel=preload; as=style");
        // The moves come last, because the replacement tag and the preload link above still need
        // the name.
        bundle.assets.push_back({std::move(name), "text/css; charset=utf-8", std::move(css)});
    }
    if (script) {
        // Passes the bundle's own source list, so the modules are added after index.html and the
        // stylesheets.
        auto modules = loadModules(*script->attribute("src"), read, bundle.sources);
        if (auto* f = std::get_if<Failure>(&modules)) return *f;
        std::string js = joinModules(std::get<std::vector<Module>>(modules));
        std::string name = hashedName("client", js, ".js");
        replacements.emplace_back(script, "<script type=\"module\" src=\"" + name + "\"></script>");
        links.push_back("</" + name + ">; rel=modulepreload");
        bundle.assets.push_back({std::move(name), "text/javascript; charset=utf-8", std::move(js)});
    }
    if (script || !stylesheets.empty())
        for (const Tag* tag : preloads) replacements.emplace_back(tag, "");
    for (const Tag* tag : classicScripts) {
        const std::string& src = *tag->attribute("src");
        auto text = read(src);
        if (!text) return Failure(src + " cannot be read");
        bundle.sources.push_back(src);
        // Inline, the text must not end the element early or open an HTML comment in it.
        const std::string folded = lower(*text);
        if (folded.find("</script") != std::string::npos || folded.find("<!--") != std::string::npos)
            return Failure(src + " has \"</script\" or \"<!--\" in it, which cannot stand inline");
        replacements.emplace_back(tag, "<script>" + *text + "</script>");
        // The hash has to cover exactly the characters between the tags, so it is taken from the
        // same unaltered text. Adding even a line break around it above would make the browser
        // refuse the script.
        bundle.inlineScriptHashes.push_back("'sha256-" + sha256Base64(*text) + "'");
    }

    // The replacements were gathered by kind, but the copy below moves only forward through the
    // page. Each tag appears at most once, so no two start at the same offset.
    std::sort(replacements.begin(), replacements.end(), [](auto& a, auto& b) { return a.first->begin < b.first->begin; });
    std::string index;
    std::size_t at = 0;
    for (auto& [tag, text] : replacements) {
        // A tag replaced by nothing takes its line with it, while one that gets new text keeps its
        // indentation and line break. Widened ranges cannot overlap, since wholeLine() widens only
        // when the tag has the line to itself.
        auto [begin, end] = text.empty() ? wholeLine(*page, tag->begin, tag->end) : std::pair{tag->begin, tag->end};
        index.append(*page, at, begin - at);
        index += text;
        at = end;
    }
    index.append(*page, at, std::string::npos);
    bundle.index = std::move(index);
    // Several links share one header value, separated by commas, with the stylesheet ahead of the
    // module when both exist.
    for (auto& link : links) bundle.preloadLinks += (bundle.preloadLinks.empty() ? "" : ", ") + link;
    return bundle;
}

}  // namespace web
