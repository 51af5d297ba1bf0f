// The web configuration and pages of the simulated card.
#include "sim/web_sim.h"

#include "core/log.h"
#include "core/platform.h"
#include "sim/profile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Both are paths as the card sees them; Write resolves them to where the simulation keeps its
// files.
constexpr const char *kConfig = "/ombrix_app/tools/lighttpd/config/lighttpd.conf";
// The page's text is kIndex below. Its script holds the login token in a variable, so reloading
// the page drops it, and post adds it to every request body. Each poll sets the timer for the next
// one only after its own requests have ended or failed, so polls never overlap, however slowly the
// card answers.
constexpr const char *kPage = "/ombrix_app/web/index.html";

// The product's own pages are not shipped: this one logs in, says whether
// the browser's address needs to, shows the input status and follows the
// log, through the table commands only.
constexpr const char *kIndex = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Receiver card</title>
<style>body{font-family:sans-serif} table{border-collapse:collapse} td,th{border:1px solid #999;padding:2px 6px}</style>
</head>
<body>
<h1>Receiver card</h1>
<form id="login"><input id="user" placeholder="user" autocomplete="username">
<input id="pass" type="password" placeholder="password" autocomplete="current-password">
<button id="enter">Log in</button> <span id="state"></span></form>
<p id="access"></p>
<h2>Inputs</h2>
<table id="inputs"><thead><tr><th>port</th><th>channel</th><th>lock</th><th>level</th><th>C/N</th>
<th>quality</th><th>bit-rate</th><th>programs</th></tr></thead><tbody></tbody></table>
<h2>Log</h2>
<pre id="log"></pre>
<script>
let token = "";
const $ = (id) => document.getElementById(id);
async function post(cmd, body) {
  const r = await fetch(cmd, {method: "POST", body: JSON.stringify(Object.assign({token}, body))});
  return r.json();
}
function cell(row, text) { row.insertCell().textContent = text; }
function showInputs(data) {
  const body = $("inputs").tBodies[0];
  body.replaceChildren();
  for (const p of data.portlist || []) for (const c of p.channellist || []) {
    const row = body.insertRow();
    cell(row, p.port);
    cell(row, c.channel);
    cell(row, c.lockstatus === 1 ? "locked" : "unlocked");
    // A figure that was not read shows nothing. "cn" is the card's quality
    // figure: the C/N itself where "snr" has one, else a 0-100 index.
    cell(row, c.rflevel === null ? "" : c.rflevel + " dBm");
    cell(row, c.snr === null ? "" : c.snr.toFixed(1) + " dB");
    cell(row, c.cn === null || c.snr !== null ? "" : c.cn + " of 100");
    cell(row, c.effectivebitrate + " / " + c.totalbitrate);
    cell(row, (c.programlist || []).map((g) => g.serviceid + " " + g.servicename).join(", "));
  }
}
$("login").onsubmit = async (e) => {
  e.preventDefault();
  const r = await post("Login.w", {username: $("user").value, password: $("pass").value});
  $("state").textContent = r.code === 0 ? "logged in" : "login refused";
  if (r.code === 0) token = r.data.token;
};
async function poll() {
  try {
    const s = await post("GetInputTSStatus.w", {});
    if (s.code === 0) showInputs(s.data);
    // Whether this address must log in: the card answers 1027 until it has.
    if (s.code === 1027) $("access").textContent = "This address needs a login: log in to see the inputs and the log.";
    else if (s.code === 0) $("access").textContent = token ? "" : "This address is trusted: it needs no login.";
    const r = await post("GetLog.w", {prelasttime: 0});
    if (r.code === 0) for (const l of r.data.log_content) $("log").textContent += l.time + " " + l.log + "\n";
  } catch (err) {
    $("state").textContent = "card not answering";
  }
  setTimeout(poll, 1000);
}
poll();
</script>
</body></html>
)";

// Rewrites the file in place, with no temporary file and rename as in sim/sysfs.cpp, so a reader
// that opens it meanwhile can find it empty or cut short. Lay the files out before the web server
// reads them.
u32 Write(const char *fixedPath, const std::string &text)
{
    const std::string path = Path_Resolve(fixedPath);
    std::error_code ec;
    // The error code only keeps this call from throwing; its value is not read.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // A stream that could not be opened fails the insertion too, so this one test also covers a
    // missing folder.
    if (!out) {
        LOG_AT("ERROR", "SYS", "file %s not written\n", path.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

u32 SimWeb_Create(const SimProfile_st &profile)
{
    const u32 a = SimProfile_CardAddress(profile.card.slot);
    char address[16];
    // The first octet sits in the top byte: 0x7F000001 would print as 127.0.0.1.
    std::snprintf(address, sizeof address, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
    std::string config = "{\n  \"port\": " + std::to_string(profile.webPort) + ",\n  \"address\": \"" + address +
                         "\",\n  \"head_timeout_ms\": 2000,\n  \"body_min_rate\": 1024,\n  \"upload_dir\": \"/var/tmp\",\n"
                         "  \"body_max\": 4194304,\n  \"trusted_peers\": [\"backboard\"" +
                         std::string(profile.webTrustLoopback ? ", \"127.0.0.1\"" : "") +
                         "],\n  \"login_idle_s\": 900\n}\n";
    // Both files are attempted even when one fails, and the result is still 0 or 1. Each call
    // overwrites them, so changes made by hand to the laid-out copies are lost.
    return Write(kConfig, config) | Write(kPage, kIndex);
}
