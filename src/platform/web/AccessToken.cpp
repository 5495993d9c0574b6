#include "platform/web/AccessToken.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace web {

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string systemError(const std::string& what, const std::filesystem::path& file) {
    return what + " " + file.string() + ": " + std::strerror(errno);
}

// Closes the descriptor when the scope ends.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

AccessToken AccessToken::generate() {
    unsigned char bytes[byteCount];
    std::size_t filled = 0;
    while (filled < byteCount) {
        ssize_t n = ::getrandom(bytes + filled, byteCount - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Without a random source there is no safe token; stop rather than serve with a weak one.
            std::terminate();
        }
        filled += static_cast<std::size_t>(n);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(byteCount * 2);
    for (unsigned char b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 0x0f]);
    }
    return AccessToken(std::move(text));
}

std::optional<AccessToken> AccessToken::fromText(std::string_view text) {
    if (text.size() != byteCount * 2) return std::nullopt;
    std::string lower;
    lower.reserve(text.size());
    for (char c : text) {
        if (!isHex(c)) return std::nullopt;
        lower.push_back(c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return AccessToken(std::move(lower));
}

bool AccessToken::matches(std::string_view candidate) const {
    // The length is not secret (it is fixed); the contents are compared without an early exit.
    if (candidate.size() != text_.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < text_.size(); ++i)
        diff |= static_cast<unsigned char>(text_[i] ^ candidate[i]);
    return diff == 0;
}

std::optional<AccessToken> AccessToken::loadOrCreate(const std::filesystem::path& file, std::string& error) {
    if (file.empty()) {
        error = "no file to keep the access token in";
        return std::nullopt;
    }
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);

    // Create the file owner-only before anything secret is in it; O_EXCL so an existing
    // file (or a link planted in its place) is never overwritten.
    {
        Descriptor out{::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
        if (out.fd >= 0) {
            AccessToken token = generate();
            std::string line = token.text() + "\n";
            if (::fchmod(out.fd, 0600) != 0 || ::write(out.fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()) ||
                ::fsync(out.fd) != 0) {
                error = systemError("cannot write the access token to", file);
                ::unlink(file.c_str());
                return std::nullopt;
            }
            return token;
        }
        if (errno != EEXIST) {
            error = systemError("cannot create the access token file", file);
            return std::nullopt;
        }
    }

    Descriptor in{::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    if (in.fd < 0) {
        error = systemError("cannot open the access token file", file);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "the access token file " + file.string() + " is not a regular file";
        return std::nullopt;
    }
    // A file another user owns could be read or replaced by that user: the token would not
    // be this user's secret. It is refused, never narrowed or used.
    if (st.st_uid != ::geteuid()) {
        error = "the access token file " + file.string() + " belongs to another user (uid " + std::to_string(st.st_uid) +
                "), not to the user running Domivo (uid " + std::to_string(::geteuid()) +
                "): remove it (a new token is then made) or give it to this user";
        return std::nullopt;
    }
    if ((st.st_mode & 077) != 0 && ::fchmod(in.fd, 0600) != 0) {
        error = systemError("cannot make the access token file owner-only:", file);
        return std::nullopt;
    }
    char buffer[256];
    ssize_t n = ::read(in.fd, buffer, sizeof buffer);
    if (n < 0) {
        error = systemError("cannot read the access token file", file);
        return std::nullopt;
    }
    std::string_view text(buffer, static_cast<std::size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
    auto token = fromText(text);
    if (!token) error = "the access token file " + file.string() + " does not hold a valid token";
    return token;
}

}  // namespace web
