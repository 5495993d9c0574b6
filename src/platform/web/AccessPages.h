#pragma once

#include <string>
#include <string_view>

namespace web {

// What a browser is answered on its way in when the display requires the access token:
// where it is sent once the token has been taken out of the address, and the pages that
// tell a person why they are refused and what to do.
class AccessPages {
public:
    // The same-origin path a request is redirected to once its token is in the cookie: the
    // request's own path when it is plainly one (a "/" followed by names of letters, digits
    // and "-._~", one "/" between them), else "/". Anything a browser could read as another
    // host ("//evil", "/\evil", percent-encodings, tabs and other controls) gives "/".
    static std::string landingPath(std::string_view target);

    // A refusal page: a small self-contained HTML page in the display's look (light and
    // dark, readable on a phone), with `headline` (the refusal's text) and what to do.
    // `nonce` is the style's nonce, which the page's Content-Security-Policy names.
    struct Page {
        std::string html;
        std::string contentSecurityPolicy;
    };
    static Page needsAccessLink(std::string_view nonce);  // no token: 401
    static Page wrongToken(std::string_view nonce);       // a token that is not the display's: 403

    // The texts the refusals start with.
    static constexpr std::string_view needsAccessLinkText =
        "This Domivo display needs its access link: open the address it printed when it started.";
    static constexpr std::string_view wrongTokenText = "Wrong access token";
};

}  // namespace web
