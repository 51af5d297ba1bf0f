// Whole process: the card platform pointed at a root folder of its own
// refuses to start, so it never runs the card's tools or opens its devices
// on this machine.
#include "system/card_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using systest::Process;
using systest::ReadText;

TEST(CardPlatformTest, RefusesToStartUnderARootOtherThanSlash)
{
    systest::CardProcess card("card_platform_test_");
    ASSERT_FALSE(card.root().empty());
    const auto output = card.root() / "receiver.out";
    // Only the root is set: no RECEIVER_SIM, so the card platform is chosen.
    Process receiver(RECEIVER_BIN, {}, {"RECEIVER_ROOT=" + card.root().string()}, output,
                     systest::Streams::kNullInputOneOutput);
    ASSERT_TRUE(receiver.started());
    ASSERT_TRUE(systest::WaitUntil([&] { return !receiver.Alive(); }, std::chrono::seconds(20),
                                   std::chrono::milliseconds(20)))
        << ReadText(output);
    const std::string text = ReadText(output);
    EXPECT_NE(text.find("the card platform runs only with the root \"/\""), std::string::npos) << text;
    // Nothing of a start-up happened: no log, no command, no file of the card.
    EXPECT_FALSE(std::filesystem::exists(card.root() / systest::kDeviceLog));
    EXPECT_FALSE(std::filesystem::exists(card.root() / "ombrix_data"));
    EXPECT_EQ(text.find("ifconfig"), std::string::npos);
}

}  // namespace
