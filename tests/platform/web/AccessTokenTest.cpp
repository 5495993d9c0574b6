/*
 * Tests the access token kept in a file and the server's command line options. The token tests
 * work on real files in a temporary directory made for each test, because permissions, ownership
 * and symbolic links are what they check. They go through loadOrCreate, which returns a token or
 * fills in an error text. The option tests touch no files: they feed argument lists to
 * consumeArguments and look at the options and at the arguments left over.
 */
#include "platform/web/AccessToken.h"
#include "platform/web/ServerOptions.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace {

class AccessTokenTest : public ::testing::Test {
protected:
    std::filesystem::path dir;
    void SetUp() override {
        std::string templ = (std::filesystem::temp_directory_path() / "domivo-token-XXXXXX").string();
        // mkdtemp writes the final name over the X characters in place, so it needs a mutable
        // string, and dir is taken from it only afterwards.
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir = templ;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // Returns the permission bits alone, without the file type. lstat looks at a link itself
    // rather than its target, and a path that cannot be read gives 0 because st starts zeroed.
    static unsigned mode(const std::filesystem::path& p) {
        struct stat st {};
        ::lstat(p.c_str(), &st);
        return st.st_mode & 0777;
    }
};

TEST_F(AccessTokenTest, ATokenIsCreatedOwnerOnlyAndKept) {
    std::string error;
    // The nested directory does not exist yet, so loadOrCreate has to make it as well.
    auto file = dir / "nested" / "web-token";
    auto first = web::AccessToken::loadOrCreate(file, error);
    ASSERT_TRUE(first) << error;
    EXPECT_EQ(first->text().size(), 64u);
    EXPECT_EQ(mode(file), 0600u);
    // The second call finds the file and must return the same token instead of writing a new one.
    auto again = web::AccessToken::loadOrCreate(file, error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(again->text(), first->text());
    EXPECT_NE(web::AccessToken::generate().text(), web::AccessToken::generate().text());
}

TEST_F(AccessTokenTest, AKeptFileReadableByOthersIsNarrowed) {
    auto file = dir / "web-token";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // mode changes. The token is well formed, and its final newline must not get it refused.
    std::ofstream(file) << std::string(64, 'a') << "\n";
    ::chmod(file.c_str(), 0644);
    std::string error;
    auto token = web::AccessToken::loadOrCreate(file, error);
    ASSERT_TRUE(token) << error;
    EXPECT_EQ(mode(file), 0600u);
}

TEST_F(AccessTokenTest, AFileThatHoldsNoTokenOrIsALinkIsRefused) {
    std::string error;
    auto bad = dir / "bad";
    std::ofstream(bad) << "short\n";
    EXPECT_FALSE(web::AccessToken::loadOrCreate(bad, error));
    EXPECT_FALSE(error.empty());

    auto target = dir / "elsewhere";
    // The target holds a well-formed token, so only the link can be the reason for the refusal.
    std::ofstream(target) << std::string(64, 'b');
    auto link = dir / "link";
    std::filesystem::create_symlink(target, link);
    EXPECT_FALSE(web::AccessToken::loadOrCreate(link, error));
    // An empty path is refused too, rather than yielding a token that is stored nowhere.
    EXPECT_FALSE(web::AccessToken::loadOrCreate({}, error));
}

// A kept file another user owns is refused by name, and left as it was: that user could
// read the token or put one of their own in it.
TEST_F(AccessTokenTest, AKeptFileOwnedByAnotherUserIsRefused) {
    auto file = dir / "web-token";
    std::ofstream(file) << std::string(64, 'c') << "\n";
    ::chmod(file.c_str(), 0644);
    // Picks a user id that differs from the one running the test, even when that is 65534 itself.
    const uid_t other = ::geteuid() == 65534 ? 65533 : 65534;
    // A group of -1 leaves the group as it is. Without the right to give files away the case
    // cannot be set up, so the test is skipped, not failed.
    if (::chown(file.c_str(), other, static_cast<gid_t>(-1)) != 0) GTEST_SKIP() << "giving a file to another user needs root";
    std::string error;
    EXPECT_FALSE(web::AccessToken::loadOrCreate(file, error));
    EXPECT_NE(error.find(file.string()), std::string::npos) << error;
    EXPECT_NE(error.find("belongs to another user"), std::string::npos) << error;
    EXPECT_EQ(mode(file), 0644u) << "a refused file is not changed";
}

TEST_F(AccessTokenTest, MatchingNeedsTheWholeToken) {
    auto token = web::AccessToken::generate();
    std::string upper = token.text();
    // toupper is defined only for unsigned char values and EOF, hence the inner cast.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(token.matches(token.text()));
    // Matching is case-sensitive, although fromText below accepts the same upper-case text as a
    // well-formed token.
    EXPECT_FALSE(token.matches(upper));
    // One character short and one too many: neither a prefix nor an extension of the token may
    // match.
    EXPECT_FALSE(token.matches(token.text().substr(0, 63)));
    EXPECT_FALSE(token.matches(token.text() + "0"));
    EXPECT_FALSE(token.matches(""));
    EXPECT_TRUE(web::AccessToken::fromText(upper));
    // The length is right, but g is not a hexadecimal digit.
    EXPECT_FALSE(web::AccessToken::fromText(std::string(64, 'g')));
}

TEST(ServerOptionsTest, TheCommandLineSetsTheAddressAndPort) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        std::string address;
        std::uint16_t port;
        std::vector<std::string> rest;
    } cases[] = {
        {{"--demo"}, true, "127.0.0.1", 8470, {"--demo"}},
        {{"--listen", "0.0.0.0", "--db", "x.db", "--port", "9000"}, true, "0.0.0.0", 9000, {"--db", "x.db"}},
        {{"--listen", "::1"}, true, "::1", 8470, {}},
        {{"--listen", "localhost"}, true, "localhost", 8470, {}},
        {{"--listen", "my-box.local"}, true, "my-box.local", 8470, {}},  // resolved when the server starts
        {{"--listen"}, false, "", 0, {}},
        {{"--listen", "my phone"}, false, "", 0, {}},
        {{"--listen", "http://my-phone.local"}, false, "", 0, {}},
        {{"--port", "70000"}, false, "", 0, {}},
        {{"--port", "80x"}, false, "", 0, {}},
        {{"--port", "-1"}, false, "", 0, {}},
    };
    for (auto& c : cases) {
        web::ServerOptions options;
        // A copy, because consumeArguments edits the list and the failure message still needs the
        // original.
        auto args = c.args;
        auto error = options.consumeArguments(args);
        EXPECT_EQ(!error, c.ok) << c.args.front();
        // For a refused list only the error counts. The address and port in its row are fillers
        // and are not compared.
        if (!c.ok) continue;
        EXPECT_EQ(options.listenAddress, c.address);
        EXPECT_EQ(options.port, c.port);
        EXPECT_EQ(args, c.rest);
    }
    web::ServerOptions options;
    EXPECT_TRUE(options.isLoopback());
    options.listenAddress = "::1";
    EXPECT_TRUE(options.isLoopback());
    options.listenAddress = "0.0.0.0";
    EXPECT_FALSE(options.isLoopback());
    options.listenAddress = "localhost";
    EXPECT_TRUE(options.isLoopback());
}

}  // namespace
