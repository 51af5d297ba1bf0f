#pragma once
// A browser's side of the card's web server, with curl from 127.0.0.1: JSON
// commands, several back to back in one run, and a file upload as a form.
#include "common/deadline.h"
#include "core/cmd.h"

#include <cJSON.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace systest {

using Json = std::unique_ptr<cJSON, void (*)(cJSON *)>;

class Browser {
public:
    Browser(std::string host, unsigned port) : base_("http://" + host + ":" + std::to_string(port) + "/") {}
    // One or more commands in one curl run, back to back; the replies in order.
    std::vector<Json> Post(const std::vector<std::pair<std::string, std::string>> &commands) const
    {
        std::vector<std::string> argv = {"curl", "-s", "--max-time", Seconds(20), "--interface", "127.0.0.1"};
        for (size_t i = 0; i < commands.size(); ++i) {
            if (i != 0) argv.push_back("--next");
            argv.insert(argv.end(), {"-H", "Content-Type: application/json", "--data-binary", commands[i].second,
                                     "-w", kEnd, base_ + commands[i].first});
        }
        return Run(argv);
    }
    Json Post(const std::string &command, const std::string &body) const
    {
        auto replies = Post({{command, body}});
        if (replies.size() != 1) return Json(nullptr, cJSON_Delete);
        return std::move(replies[0]);
    }
    // The file as the one part of a multipart form, as the upgrade page sends it.
    Json Upload(const std::string &command, const std::string &file) const
    {
        auto replies = Run({"curl", "-s", "--max-time", Seconds(60), "--interface", "127.0.0.1", "-F",
                            "file=@" + file + ";type=application/octet-stream", "-w", kEnd, base_ + command});
        if (replies.size() != 1) return Json(nullptr, cJSON_Delete);
        return std::move(replies[0]);
    }
    bool Serving() const
    {
        std::string out;
        return Cmd_Run({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", Seconds(5), base_},
                       RunnerLimitMs(5),
                       &out) == 0 &&
               out == "200";
    }

private:
    // curl's limit, scaled for a loaded machine, and the runner's, beyond it.
    static std::string Seconds(int s) { return std::to_string(testcommon::Scaled(std::chrono::seconds(s)).count()); }
    static int RunnerLimitMs(int s)
    {
        return static_cast<int>(std::chrono::milliseconds(testcommon::Scaled(std::chrono::seconds(s))).count()) + 10000;
    }

    // Each reply is followed by this line, so replies printed over several lines split cleanly.
    static constexpr const char *kEnd = "\n--end of reply--\n";

    std::vector<Json> Run(const std::vector<std::string> &argv) const
    {
        const std::string end = kEnd;
        std::string out;
        std::vector<Json> replies;
        if (Cmd_Run(argv, RunnerLimitMs(60), &out) != 0) return replies;
        for (size_t at = 0, next; (next = out.find(end, at)) != std::string::npos; at = next + end.size())
            replies.emplace_back(cJSON_Parse(out.substr(at, next - at).c_str()), cJSON_Delete);
        return replies;
    }

    std::string base_;
};

}  // namespace systest
