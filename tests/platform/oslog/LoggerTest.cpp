#include "platform/oslog/LogRing.h"
#include "platform/oslog/Logger.h"

#include <gtest/gtest.h>

namespace {

using namespace oslog;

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
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error adding accessory: Accessory is not reachable.\n\n");

    auto messages = logged();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].channel, Channel::standardOutput);
    EXPECT_EQ(messages[0].text, "Error adding accessory: Accessory is not reachable.");
    EXPECT_TRUE(messages[0].subsystem.empty());
    EXPECT_TRUE(messages[0].category.empty());
    EXPECT_EQ(messages[1].text, "");
}

}  // namespace
