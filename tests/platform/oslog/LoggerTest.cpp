/*
 * Checks the two ways of writing a message, Logger::info and printLine, by reading back what
 * reaches the shared ring. Info messages carry the logger's subsystem and category, while printed
 * lines also go to standard output and leave both empty. The last test swaps the descriptor of
 * standard output for one that cannot be written and restores it, to show that the ring and later
 * lines do not suffer.
 */
#include "platform/oslog/LogRing.h"
#include "platform/oslog/Logger.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace oslog;

// The ring is shared by the whole process, so SetUp notes its last sequence and logged() returns
// what came after it. Tests can then count messages without clearing what others left.
class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        setJournalEnabled(false);
        before_ = LogRing::shared().lastSequence();
    }
    std::vector<Message> logged() const { return LogRing::shared().since(before_); }

private:
    std::uint64_t before_ = 0;
};

TEST_F(LoggerTest, InfoGoesToTheSharedRingWithSubsystemAndCategory) {
    Logger logger("com.example.domivo", "main");
    EXPECT_EQ(logger.subsystem(), "com.example.domivo");
    EXPECT_EQ(logger.category(), "main");
    logger.info("Valeur: %{public}s", std::string("21.5°C"));
    logger.info("Valeur lue: %{bool,public}d", false);

    auto messages = logged();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].channel, Channel::log);
    EXPECT_EQ(messages[0].subsystem, "com.example.domivo");
    EXPECT_EQ(messages[0].category, "main");
    EXPECT_EQ(messages[0].text, "Valeur: 21.5°C");
    EXPECT_EQ(messages[1].text, "Valeur lue: false");
    EXPECT_EQ(messages[1].sequence, messages[0].sequence + 1);
}

TEST_F(LoggerTest, PrintLineWritesOneLineToStandardOutputAndTheRing) {
    ::testing::internal::CaptureStdout();
    printLine("Error adding accessory: Accessory is not reachable.");
    printLine("");
    // An empty line still writes its line break, and adds a message with an empty text to the
    // ring.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error adding accessory: Accessory is not reachable.\n\n");

    auto messages = logged();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].channel, Channel::standardOutput);
    EXPECT_EQ(messages[0].text, "Error adding accessory: Accessory is not reachable.");
    EXPECT_TRUE(messages[0].subsystem.empty());
    EXPECT_TRUE(messages[0].category.empty());
    EXPECT_EQ(messages[1].text, "");
}

// Standard output that cannot be written: a pipe whose reader has gone (with SIGPIPE at
// its default action, which ends the process) and a full device. The line is lost there
// only: the process lives on, the ring has every line, and once standard output is back
// the next line reaches it.
TEST_F(LoggerTest, PrintLineSurvivesStandardOutputThatCannotBeWritten) {
    struct Case {
        const char* name;
        // Gives -1 on failure, which the ASSERT_GE below turns into a test failure before anything
        // is redirected.
        std::function<int()> open;  // the descriptor standard output becomes
    } cases[] = {
        {"a pipe without a reader",
         [] {
             int ends[2];
             if (::pipe(ends) != 0) return -1;
             ::close(ends[0]);
             // With the read end closed, a write to this end raises SIGPIPE or, where that is
             // ignored or blocked, fails with EPIPE.
             return ends[1];
         }},
        {"a full device", [] { return ::open("/dev/full", O_WRONLY | O_CLOEXEC); }},
    };
    auto previousAction = std::signal(SIGPIPE, SIG_DFL);
    for (const auto& c : cases) {
        // Empties the stdio buffer while standard output is still the real one; text left in it
        // would otherwise go to the broken descriptor.
        std::fflush(stdout);
        // Keeps a second descriptor on the real output, since dup2 below closes the original one.
        int saved = ::dup(STDOUT_FILENO);
        int broken = c.open();
        ASSERT_GE(broken, 0) << c.name;
        ASSERT_GE(::dup2(broken, STDOUT_FILENO), 0) << c.name;
        ::close(broken);
        printLine(std::string("lost on standard output: ") + c.name);
        // A second line shows that the first failed write does not leave printLine stuck.
        printLine("and the next one too");
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);

        ::testing::internal::CaptureStdout();
        printLine("back");
        // The exact match also shows that the lost lines did not wait in a buffer and turn up now.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "back\n") << c.name;
    }
    std::signal(SIGPIPE, previousAction);

    auto messages = logged();
    // Two rounds of three lines: indexes 0 to 2 are the pipe, 3 to 5 the full device.
    ASSERT_EQ(messages.size(), 6u);
    EXPECT_EQ(messages[0].text, "lost on standard output: a pipe without a reader");
    EXPECT_EQ(messages[3].text, "lost on standard output: a full device");
    EXPECT_EQ(messages[5].text, "back");
}

}  // namespace
