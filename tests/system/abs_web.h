#pragma once
// The simulated ABS-S card's web commands as a browser on its own card base
// posts them, and the bring-up the whole-process tests of its outputs share:
// web up, input 0 locked, scanned, programs 1 and 2 routed to output 0.
// The steps assert; call them under ASSERT_NO_FATAL_FAILURE.
#include "common/http_client.h"
#include "system/card_process.h"
#include "system/peer_chassis.h"

#include <gtest/gtest.h>

#include <cJSON.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace systest {

class AbsWeb {
public:
    using Json = std::unique_ptr<cJSON, void (*)(cJSON *)>;

    AbsWeb(unsigned short port, unsigned slot) : port_(port), host_("127.0.0." + std::to_string(11 + slot)) {}

    // The parsed reply of a 200, else null; the exchange kept for failure messages.
    Json Post(const std::string &command, const std::string &body)
    {
        const auto r = testcommon::HttpRaw(port_, testcommon::PostText("/" + command, body), "127.0.0.1",
                                           host_.c_str());
        last_ = command + " " + std::to_string(r.status) + ": " + r.body;
        return Json(r.status == 200 ? cJSON_Parse(r.body.c_str()) : nullptr, cJSON_Delete);
    }
    const std::string &last() const { return last_; }

    static double Num(const cJSON *o, const char *key)
    {
        const cJSON *v = cJSON_GetObjectItemCaseSensitive(o, key);
        return cJSON_IsNumber(v) ? v->valuedouble : -1;
    }

    static constexpr const char *kToken = R"({"token": "t"})";

private:
    unsigned short port_;
    std::string host_;
    std::string last_;
};

inline void WaitAbsWeb(CardProcess &card, AbsWeb &web, std::chrono::milliseconds limit)
{
    ASSERT_EQ(card.WaitFor([&] { return web.Post("GetOutputBoardInfo.w", AbsWeb::kToken) != nullptr; }, limit,
                           std::chrono::milliseconds(200)),
              Wait::kFound)
        << ReadText(card.Output());
}

// Input 0 locked in the status block, then scanned on the back board's
// request until its first channel lists `programs` programs.
inline void ScanAbsInput(CardProcess &card, PeerChassis &chassis, unsigned slot, AbsWeb &web, double programs,
                         const std::function<std::string()> &tail, std::chrono::milliseconds limit)
{
    constexpr u16 kCmdScanSlot = 265;
    ASSERT_EQ(card.WaitFor(
                  [&] {
                      const auto b = LatestBlock(chassis.peer);
                      return b && b->astTunerStatus[0].u8Lock == 1 && b->astTunerStatus[0].u32TotalBitrate != 0;
                  },
                  limit, std::chrono::milliseconds(250)),
              Wait::kFound)
        << tail();
    ASSERT_EQ(backboard::Peer_Send(chassis.peer, static_cast<u8>(slot), kCmdScanSlot, {}), 0u);
    ASSERT_EQ(card.WaitFor(
                  [&] {
                      const AbsWeb::Json info = web.Post("GetSubboardTSInfo.w", AbsWeb::kToken);
                      const cJSON *port = cJSON_GetArrayItem(
                          cJSON_GetObjectItem(cJSON_GetObjectItem(info.get(), "data"), "portlist"), 0);
                      return AbsWeb::Num(cJSON_GetArrayItem(cJSON_GetObjectItem(port, "channellist"), 0),
                                         "programnumber") == programs;
                  },
                  limit, std::chrono::milliseconds(500)),
              Wait::kFound)
        << tail();
}

// Programs 1 and 2 of input 0 to channel [1] of the card's own board in
// "GetOutputBoardInfo.w" (its output 0), applied.
inline void RouteOneAndTwoToOwnOutput(AbsWeb &web, const std::function<std::string()> &tail)
{
    const AbsWeb::Json boards = web.Post("GetOutputBoardInfo.w", AbsWeb::kToken);
    double own = -1;
    const cJSON *b = nullptr;
    cJSON_ArrayForEach(b, cJSON_GetObjectItem(cJSON_GetObjectItem(boards.get(), "data"), "boardlist"))
    {
        if (AbsWeb::Num(b, "portnumber") == 1 && AbsWeb::Num(b, "channelnumber") > 0) own = AbsWeb::Num(b, "board");
    }
    ASSERT_GE(own, 0) << web.last();

    std::string route = R"({"token": "t", "tsversion": 1, "destversion": 1, "programlist": [)";
    for (int sid : {1, 2})
        route += std::string(sid == 1 ? "" : ",") + R"({"port": 0, "channel": 0, "serviceid": )" +
                 std::to_string(sid) + R"(, "destboardlist": [{"board": )" + std::to_string(static_cast<int>(own)) +
                 R"(, "channellist": [1]}]})";
    route += "]}";
    ASSERT_EQ(AbsWeb::Num(web.Post("SetProgramOutput.w", route).get(), "code"), 0) << tail();
    ASSERT_EQ(AbsWeb::Num(web.Post("ApplyOutputSetting.w", AbsWeb::kToken).get(), "code"), 0) << tail();
}

}  // namespace systest
