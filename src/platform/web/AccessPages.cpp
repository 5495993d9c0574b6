/*
 * Reduces a request target to a path for redirecting, and builds the HTML refusal pages. Both page
 * functions hand fixed texts to one helper, which assembles the markup and a matching
 * Content-Security-Policy around the caller's nonce. The nonce must be the same in the style tag
 * and in the policy, or the browser drops the styling. No state is kept between calls.
 */
#include "platform/web/AccessPages.h"

#include <initializer_list>

namespace web {

namespace {

// Compares plain ASCII ranges, so the locale has no influence and bytes of multi-byte characters
// are refused. "%" and "\" are absent from the set, which is what makes landingPath() turn down
// encoded and backslashed targets.
bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// The display's colours and type (resources/web/style.css), light and dark, for a page
// that cannot load the client's style sheet: without the token every file is refused.
constexpr std::string_view style = R"css(
:root {
  --bg: #f2f2f7; --cell: #ffffff; --text: #000000; --secondary: rgba(60, 60, 67, 0.6);
  --separator: rgba(60, 60, 67, 0.29); --tint: #ff9500;
  color-scheme: light dark;
  font-family: -apple-system, BlinkMacSystemFont, "SF Pro Text", "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif;
  font-size: 17px; -webkit-text-size-adjust: 100%;
}
@media (prefers-color-scheme: dark) {
  :root { --bg: #000000; --cell: #1c1c1e; --text: #ffffff; --secondary: rgba(235, 235, 245, 0.6);
          --separator: rgba(84, 84, 88, 0.6); --tint: #ff9f0a; }
}
* { box-sizing: border-box; }
body { margin: 0; min-height: 100vh; background: var(--bg); color: var(--text); line-height: 1.4;
       padding: max(40px, env(safe-area-inset-top)) max(16px, env(safe-area-inset-right)) 32px max(16px, env(safe-area-inset-left)); }
main { max-width: 560px; margin: 0 auto; }
h1 { font-size: 34px; font-weight: 700; margin: 0 0 4px 16px; }
.headline { font-size: 20px; font-weight: 600; margin: 0 16px 18px; }
.label { color: var(--secondary); font-size: 13px; text-transform: uppercase; margin: 0 16px 6px; }
ol { list-style: none; margin: 0; padding: 0; background: var(--cell); border-radius: 10px; counter-reset: step; }
li { counter-increment: step; position: relative; padding: 12px 16px 12px 52px; }
li + li::after { content: ""; position: absolute; top: 0; left: 52px; right: 0; border-top: 0.5px solid var(--separator); }
li::before { content: counter(step); position: absolute; left: 16px; top: 12px; width: 24px; height: 24px;
             border-radius: 12px; background: var(--tint); color: #ffffff; font-size: 15px; font-weight: 600;
             text-align: center; line-height: 24px; }
code { font-family: ui-monospace, "SF Mono", Menlo, Consolas, monospace; font-size: 15px; white-space: nowrap; }
.note { color: var(--secondary); font-size: 15px; margin: 10px 16px 0; }
)css";

// The page's markup. Every text is fixed here: nothing from the request is ever put in it.
AccessPages::Page page(std::string_view nonce, std::string_view title, std::string_view headline,
                       std::initializer_list<std::string_view> steps, std::string_view note) {
    std::string html;
    html.reserve(4096);
    html += "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1, viewport-fit=cover\">\n"
            "<meta name=\"color-scheme\" content=\"light dark\">\n"
            "<meta name=\"theme-color\" content=\"#f2f2f7\" media=\"(prefers-color-scheme: light)\">\n"
            "<meta name=\"theme-color\" content=\"#000000\" media=\"(prefers-color-scheme: dark)\">\n<title>";
    html += title;
    html += "</title>\n<style nonce=\"";
    // The nonce goes in unescaped, here inside double quotes and in the policy inside single
    // quotes, so it must contain no quotes or spaces. It should be new for each response.
    html += nonce;
    html += "\">";
    html += style;
    html += "</style>\n</head>\n<body>\n<main>\n<h1>Domivo</h1>\n<p class=\"headline\">";
    html += headline;
    html += "</p>\n<p class=\"label\">What to do</p>\n<ol>\n";
    // Steps are inserted as HTML, not escaped, so they may carry tags such as <code>, and a
    // literal "<" or "&" must already be written as an entity. The style's counter draws the
    // numbers, so the texts carry none.
    for (auto step : steps) {
        html += "<li>";
        html += step;
        html += "</li>\n";
    }
    html += "</ol>\n<p class=\"note\">";
    html += note;
    html += "</p>\n</main>\n</body>\n</html>\n";
    // default-src 'none' blocks scripts, images and other loads, so anything added to the page
    // needs its own directive here. base-uri, form-action and frame-ancestors don't fall back to
    // default-src and have to be named.
    std::string policy = "default-src 'none'; style-src 'nonce-" + std::string(nonce) +
                         "'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
    return {std::move(html), std::move(policy)};
}

}  // namespace

// Walks the path once and gives up with "/" at the first character that doesn't fit.
// "/rooms/1?token=x" becomes "/rooms/1", and "/a//b" becomes "/".
std::string AccessPages::landingPath(std::string_view target) {
    // Cuts at the first "?" or "#", which also drops the token from the query. With neither
    // present, find_first_of gives npos and the whole target is kept.
    std::string_view path = target.substr(0, target.find_first_of("?#"));
    if (path.empty() || path.front() != '/') return "/";
    // Starts true because the leading "/" is already consumed, so the second slash of "//host" is
    // caught at once. A trailing slash passes, and a bare "/" skips the loop.
    bool afterSlash = true;
    for (char c : path.substr(1)) {
        if (c == '/') {
            if (afterSlash) return "/";  // an empty segment: "//host" reads as another host
            afterSlash = true;
        } else if (isNameCharacter(c)) {
            afterSlash = false;
        } else {
            return "/";
        }
    }
    // Copies the path, since the view points into the caller's target.
    return std::string(path);
}

// The headline is the public constant, so the page and other users of that text stay in step. Page
// has no status field; the caller sends the status along with the policy.
AccessPages::Page AccessPages::needsAccessLink(std::string_view nonce) {
    return page(nonce, "Domivo: access link needed", needsAccessLinkText,
                {"On the computer running Domivo, find the line <q>Open http://…/?token=… in a browser.</q> that it "
                 "printed when it started.",
                 "Open that address on this device, or scan the QR code printed below it with this phone’s camera.",
                 "Running in the background (as a service), Domivo prints the address without the token: add "
                 "<code>?token=</code> and the contents of the file <code>web-token</code> beside its home database."},
                "This browser then keeps the access in a cookie: later visits need only the plain address. A new "
                "browser, cleared cookies or an app added to the home screen need the link once again.");
}

// Differs from needsAccessLink() in its texts alone; the first step explains the cause and the
// second says what to do.
AccessPages::Page AccessPages::wrongToken(std::string_view nonce) {
    return page(nonce, "Domivo: wrong access token", wrongTokenText,
                {"This link carries a token that is not this display’s: it is from an older token, or was copied "
                 "incompletely.",
                 "Open the address Domivo printed when it last started, or scan its QR code again."},
                "Domivo makes a new token when its <code>web-token</code> file is deleted; links with the old one "
                "then stop working.");
}

}  // namespace web
