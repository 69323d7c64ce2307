/*
 * Checks the text protocol between the command line and the running instance, and the status
 * report that travels over it. A request goes from words to an encoded line and back, with the
 * same checks on the words in both directions. A reply is a series of out and err lines closed by
 * an exit line, which is how the reader knows it is whole. The status tests build one snapshot and
 * compare its plain text and its JSON, and the last test bounds the tally of refused peers that
 * both contain.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "controller/ControlProtocol.h"
#include "controller/RefusalTally.h"
#include "controller/StatusReport.h"

namespace {

using control::Reply;
using control::Request;
using Kind = Request::Kind;

// What the command line's words come to, and what the instance reads back from the wire.
TEST(ControlProtocol, ARequestFromTheCommandsWordsArrivesAsItWasTyped) {
  const struct {
    Kind kind;
    std::vector<std::string> words;
    std::string line;  // empty: refused
    int slot;
    std::string text;
    bool json;
  } cases[] = {
      {Kind::Status, {}, "status\n", 0, "", false},
      {Kind::Status, {"--json"}, "status --json\n", 0, "", true},
      {Kind::SetSlot, {"2", "10.0.0.12"}, "set-slot 2 10.0.0.12\n", 1, "10.0.0.12", false},
      {Kind::SetSlot,
       {"4", " 127.0.0.1 x%\n"},
       "set-slot 4 %20127.0.0.1%20x%25%0A\n",
       3,
       " 127.0.0.1 x%\n",
       false},
      {Kind::SetSlot, {"1", ""}, "set-slot 1 \n", 0, "", false},
      {Kind::SetPort, {"27660"}, "set-port 27660\n", 0, "27660", false},
      {Kind::SetPort, {"abc"}, "set-port abc\n", 0, "abc", false},
      {Kind::StartUnits, {}, "start-units\n", 0, "", false},
      {Kind::Reload, {}, "reload\n", 0, "", false},
      {Kind::SetSlot, {"0", "10.0.0.1"}, "", 0, "", false},
      {Kind::SetSlot, {"5", "10.0.0.1"}, "", 0, "", false},
      {Kind::SetSlot, {"2x", "10.0.0.1"}, "", 0, "", false},
      {Kind::SetSlot, {"2"}, "", 0, "", false},
      {Kind::SetPort, {}, "", 0, "", false},
      {Kind::SetPort, {"1", "2"}, "", 0, "", false},
      {Kind::Reload, {"now"}, "", 0, "", false},
      {Kind::Status, {"--yaml"}, "", 0, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(control::CommandWord(c.kind)) + " " +
                 (c.words.empty() ? "" : c.words.front()));
    const control::ParsedRequest parsed = control::RequestFromWords(c.kind, c.words);
    // A refused request must carry a reason, and it has nothing to encode, so the row ends here.
    if (c.line.empty()) {
      EXPECT_FALSE(parsed.request);
      EXPECT_FALSE(parsed.error.empty());
      continue;
    }
    ASSERT_TRUE(parsed.request) << parsed.error;
    const std::string line = control::EncodeRequest(*parsed.request);
    EXPECT_EQ(line, c.line);
    // The decoder takes the line without its newline, so the last character is cut off first.
    const control::ParsedRequest read = control::DecodeRequest(line.substr(0, line.size() - 1));
    ASSERT_TRUE(read.request) << read.error;
    EXPECT_EQ(read.request->kind, c.kind);
    EXPECT_EQ(read.request->slot, c.slot);
    EXPECT_EQ(read.request->text, c.text);
    EXPECT_EQ(read.request->json, c.json);
  }
}

TEST(ControlProtocol, ALineThatIsNoRequestIsRefusedWithItsReason) {
  // Two spaces in a row do not pass for one, so "status  --json" is refused. The last row is over
  // the limit by the length of "status ", and its reason is the length and not the bad argument.
  const struct {
    std::string line;
    std::string error;
  } cases[] = {
      {"", "Unknown request ''."},
      {"halt", "Unknown request 'halt'."},
      {"status  --json", "status takes no argument but --json."},
      {"set-slot 9 10.0.0.1", "'9' is not a slot: slots are 1 to 4."},
      {"set-port", "set-port takes one port number."},
      {"status " + std::string(control::kMostRequestBytes, 'x'), "The request is too long."},
  };
  for (const auto& c : cases) {
    // Cut to 40 characters so that the oversized row does not flood the failure message.
    SCOPED_TRACE(c.line.substr(0, 40));
    const control::ParsedRequest parsed = control::DecodeRequest(c.line);
    EXPECT_FALSE(parsed.request);
    EXPECT_EQ(parsed.error, c.error);
  }
}

TEST(ControlProtocol, AReplyIsWholeOnlyWithItsExitLine) {
  Reply reply;
  reply.Out("TIO 1: not assigned");
  // A newline inside a text would break the line format, so it goes out as two err lines.
  reply.Err("two\nlines");
  reply.Out("");
  reply.exitCode = 4;
  const std::string bytes = control::EncodeReply(reply);
  EXPECT_EQ(bytes, "out TIO 1: not assigned\nerr two\nerr lines\nout \nexit 4\n");
  Reply expected = reply;
  // The decoded reply has one entry per line on the wire, so "two" and "lines" come back apart.
  expected.lines = {{Reply::Stream::Out, "TIO 1: not assigned"},
                    {Reply::Stream::Err, "two"},
                    {Reply::Stream::Err, "lines"},
                    {Reply::Stream::Out, ""}};
  EXPECT_EQ(control::DecodeReply(bytes), expected);
  // Tries each shorter prefix, down to the empty one and up to the one that lacks just the final
  // newline, so a connection cut at any byte cannot pass for a complete reply.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut)
    EXPECT_FALSE(control::DecodeReply(bytes.substr(0, cut))) << cut;
  // The three texts have a line after the exit line, an exit code that is no number, and a line
  // that starts with an unknown word.
  for (const char* noReply : {"exit 0\nout late\n", "exit x\n", "say hello\nexit 0\n"})
    EXPECT_FALSE(control::DecodeReply(noReply)) << noReply;
}

control::StatusSnapshot AStatus() {
  control::StatusSnapshot status;
  status.port = 27659;
  status.listening = true;
  status.consolePeer = "10.0.0.5";
  auto& ready = status.slotEntries[0];
  ready.glance = {"10.0.0.11", controller::kSlotReadyMasterOn, true, false, true, 3};
  ready.unitKnown = true;
  ready.unitName = "Stage Left";
  ready.unitId = "SIM-0001";
  // This slot and the next share the state kSlotNotRunning. Their flags alone make one read "no
  // connection, trying again" and the other "not an IPv4 address". The fourth entry is left at its
  // defaults and reads "not assigned".
  status.slotEntries[1].glance = {"10.0.0.12", controller::kSlotNotRunning, true, true, true};
  status.slotEntries[2].glance = {"localhost", controller::kSlotNotRunning, false, false, true};
  // More than a day on purpose: the text shows 26:03:04, with hours that run past 24 and no days.
  status.uptime = std::chrono::seconds(26 * 3600 + 3 * 60 + 4);
  return status;
}

TEST(StatusReport, TheConsoleEachSlotTheRefusalsAndTheUptimeInTheToolTipsWords) {
  control::StatusSnapshot status = AStatus();
  // 12 and 3 refusals give the total of 15 in the report, with the peers in the order they first
  // came.
  for (int n = 0; n < 12; ++n) status.refusals.Take("10.0.0.9");
  for (int n = 0; n < 3; ++n) status.refusals.Take("2001:db8::/64");
  EXPECT_EQ(
      control::StatusText(status),
      "Console: port 27659, listening; connected: 10.0.0.5\n"
      "TIO 1: 10.0.0.11 - ready, +48V master on, 3 values differ; unit Stage Left, id SIM-0001\n"
      "TIO 2: 10.0.0.12 - no connection, trying again\n"
      "TIO 3: localhost - not an IPv4 address\n"
      "TIO 4: not assigned\n"
      "Refused: 15 times: 10.0.0.9 12 times, 2001:db8::/64 3 times\n"
      "Uptime: 26:03:04");
  // The same snapshot is reused with these three values cleared, to reach the wording for a port
  // that is not listening, no console and no refusals.
  status.listening = false;
  status.consolePeer.clear();
  status.refusals = {};
  const std::string text = control::StatusText(status);
  EXPECT_NE(text.find("Console: port 27659, not listening; connected: none\n"), std::string::npos);
  EXPECT_NE(text.find("Refused: none\n"), std::string::npos);
}

TEST(StatusReport, TheJsonSaysTheSameForScripts) {
  control::StatusSnapshot status = AStatus();
  status.refusals.Take("10.0.0.9");
  const QJsonObject json =
      QJsonDocument::fromJson(QByteArray::fromStdString(control::StatusJson(status))).object();
  EXPECT_EQ(json["console"]["port"].toInt(), 27659);
  EXPECT_TRUE(json["console"]["listening"].toBool());
  EXPECT_EQ(json["console"]["peer"].toString(), "10.0.0.5");
  EXPECT_EQ(json["slots"][0]["state"].toString(), "ready, +48V master on");
  EXPECT_TRUE(json["slots"][0]["ready"].toBool());
  EXPECT_EQ(json["slots"][0]["unit"]["id"].toString(), "SIM-0001");
  // A slot whose unit is not known has null here, so a script can tell it from a unit with an
  // empty name.
  EXPECT_TRUE(json["slots"][1]["unit"].isNull());
  EXPECT_EQ(json["slots"][3]["state"].toString(), "not assigned");
  EXPECT_EQ(json["refused"]["total"].toInt(), 1);
  EXPECT_EQ(json["refused"]["peers"][0]["peer"].toString(), "10.0.0.9");
  EXPECT_EQ(json["uptimeSeconds"].toInt(), 26 * 3600 + 3 * 60 + 4);
}

// A flood from ever new addresses keeps the tally to a few peers and one count of the rest.
TEST(RefusalTally, PeersBeyondTheFirstFewAreCountedTogether) {
  RefusalTally tally;
  // Each address refuses twice. The 20 addresses beyond the limit add 2 * 20 = 40 refusals but
  // count as 20 peers, so the repeat of an address must not count as a new peer.
  for (std::size_t n = 0; n < RefusalTally::kMostPeers + 20; ++n) {
    tally.Take("10.0.0." + std::to_string(n));
    tally.Take("10.0.0." + std::to_string(n));
  }
  EXPECT_EQ(tally.Total(), 2 * (RefusalTally::kMostPeers + 20));
  ASSERT_EQ(tally.Peers().size(), RefusalTally::kMostPeers);
  // The peers that came first keep their places, and later ones do not push them out.
  EXPECT_EQ(tally.Peers().front().name, "10.0.0.0");
  EXPECT_EQ(tally.Peers().front().count, 2u);
  EXPECT_EQ(tally.OtherRefusals(), 40u);
  EXPECT_EQ(tally.OtherPeers(), 20u);
  control::StatusSnapshot status;
  status.refusals = tally;
  EXPECT_NE(control::StatusText(status).find(", 40 times from 20 other peers\n"),
            std::string::npos);
}

}  // namespace
