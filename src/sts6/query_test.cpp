#include "sts6/query.hpp"

#include <sys/socket.h>

#include <optional>

#include <gtest/gtest.h>

#include "base/quote.hpp"
#include "crc16/crc16.hpp"
#include "env/env.hpp"
#include "sts6/frame.hpp"
#include "sts6/link_testing.hpp"

namespace sts6 {
namespace {

using testing::Bytes;
using testing::kHead;
using testing::LinkTest;
using testing::PeerExchange;
using testing::PeerPending;
using testing::PeerRead;
using testing::PeerWrite;
using testing::StderrCapture;

// A module reply: identifier, status, fields joined by "~", then "~", the
// CRC of everything before it and a carriage return.
std::string moduleReply(const std::string& id, const std::string& status,
                        const std::vector<std::string>& fields) {
  // The checksum is taken before the "~" that introduces it is appended, so that "~" is not
  // covered. With no fields the result is 13 characters: "SM!KF26", "~", four hex digits and the
  // carriage return.
  std::string text = id + status;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    text += (i > 0 ? "~" : "") + fields[i];
  }
  return text + fmt::format("~{:04X}\r", crc16::ChecksumSTS(text));
}

// One row of the parser table. `want` is compared for failures too, since the record is part of
// the result either way.
struct ParseCase {
  std::string reply;
  std::string err;  // Empty for success.
  Response want;
};

// Uses EXPECT rather than ASSERT, so one run reports every field that differs; `what` names the
// table row in the message.
void expectResponse(const Response& want, const Response& got,
                    const std::string& what) {
  EXPECT_EQ(want.ID, got.ID) << what;
  EXPECT_EQ(want.Status, got.Status) << what;
  EXPECT_EQ(want.Send, got.Send) << what;
  EXPECT_EQ(want.Recv, got.Recv) << what;
  EXPECT_EQ(want.Body, got.Body) << what;
}

// Characters 5 and 6 decide the way out. Two non-digits give "undefined error", a digit beside a
// stray character gives "status code", and a sign with a digit is a number, so "-5" is status -5
// and "+0" a success.
TEST(ParseReply, EveryWayOut) {
  const std::string cmd = "SM?GL";
  // The record of a reply whose status could not be read, or which is too short for a success:
  // only the command and the raw text are set, while ID stays empty and Status 0.
  auto only = [&](const std::string& recv) {
    return Response{"", 0, cmd, recv, {}};
  };
  // On success the last six characters are cut by length, not by content. "Pa~~Pb~~~~~\r" loses
  // "~~~~~\r" and leaves "Pa~~Pb", which is three fields with an empty one in the middle;
  // "Pa~~ABCD\r" leaves "Pa~", two fields. With nothing between status and trailer there is still
  // one empty field. Five characters of ID, two of status and six of trailer make 13 the least for
  // a success, so the 11 characters of "ABCDE00~12\r" are a short reply.
  const ParseCase cases[] = {
      {"", "recv", only("")},
      {"ABCDEOK~1234\r", "undefined error: OK: ABCDEOK~1234\r",
       only("ABCDEOK~1234\r")},
      {"ABCDE1x~1234\r", "status code 1x: parsing \"1x\": invalid syntax",
       only("ABCDE1x~1234\r")},
      {"ABCDEx1~1234\r", "status code x1: parsing \"x1\": invalid syntax",
       only("ABCDEx1~1234\r")},
      {"ABCDE1 ~1234\r", "status code 1 : parsing \"1 \": invalid syntax",
       only("ABCDE1 ~1234\r")},
      // A sign followed by a non-digit is two non-digits.
      {"ABCDE+x~1234\r", "undefined error: +x: ABCDE+x~1234\r",
       only("ABCDE+x~1234\r")},
      // One two-byte character is not two non-digits.
      {"ABCDE\xC3\xA9~1234\r",
       "status code \xC3\xA9: parsing \"\xC3\xA9\": invalid syntax",
       only("ABCDE\xC3\xA9~1234\r")},
      // Two bytes that are not one character are two non-digits; the lone
      // 0x82 is a C1 control to a terminal and is escaped.
      {"ABCDE\xE2\x82~1234\r",
       "undefined error: \xE2\\x82: ABCDE\xE2\\x82~1234\r",
       only("ABCDE\xE2\x82~1234\r")},
      // Terminal controls in the reply are escaped where it is shown.
      {"ABCDE\x1b[2J\x1b]0;x\x07~1234\r",
       "undefined error: \\x1b[: ABCDE\\x1b[2J\\x1b]0;x\\x07~1234\r",
       only("ABCDE\x1b[2J\x1b]0;x\x07~1234\r")},
      {"ABCDE1\x1b~1234\r",
       "status code 1\\x1b: parsing \"1\\x1b\": invalid syntax",
       only("ABCDE1\x1b~1234\r")},
      {"ABCDE\xC2\x9b~1234\r",
       "status code \\xc2\\x9b: parsing \"\\u009b\": invalid syntax",
       only("ABCDE\xC2\x9b~1234\r")},
      {"ABCDE\xC3"
       "A~1234\r",
       "undefined error: \xC3"
       "A: ABCDE\xC3"
       "A~1234\r",
       only("ABCDE\xC3"
            "A~1234\r")},
      {"ABCDE\xC3"
       "5~1234\r",
       "status code \xC3"
       "5: parsing \"\\xc35\": invalid syntax",
       only("ABCDE\xC3"
            "5~1234\r")},
      {"ABCDE-5~1234\r",
       "sts6: sts6.Response{ID:\"ABCDE\", Status:-5, Send:\"SM?GL\", "
       "Recv:\"ABCDE-5~1234\\r\", Body:[]string(nil)}",
       {"ABCDE", -5, cmd, "ABCDE-5~1234\r", {}}},
      {"ABCDE26Pslot~1234\r",
       "sts6: sts6.Response{ID:\"ABCDE\", Status:26, Send:\"SM?GL\", "
       "Recv:\"ABCDE26Pslot~1234\\r\", Body:[]string(nil)}",
       {"ABCDE", 26, cmd, "ABCDE26Pslot~1234\r", {}}},
      {"ABCDE+0Pa~1234\r", "", {"ABCDE", 0, cmd, "ABCDE+0Pa~1234\r", {"Pa"}}},
      {"ABCDE00~1234\r", "", {"ABCDE", 0, cmd, "ABCDE00~1234\r", {""}}},
      {"ABCDE00Pa~~Pb~~~~~\r",
       "",
       {"ABCDE", 0, cmd, "ABCDE00Pa~~Pb~~~~~\r", {"Pa", "", "Pb"}}},
      {"ABCDE00Pa~~ABCD\r",
       "",
       {"ABCDE", 0, cmd, "ABCDE00Pa~~ABCD\r", {"Pa", ""}}},
      // Too short to hold its parts: never read out of range.
      {"A", "short reply: \"A\"", only("A")},
      {"ABCDE0", "short reply: \"ABCDE0\"", only("ABCDE0")},
      {"ABCDE00", "short reply: \"ABCDE00\"", only("ABCDE00")},
      {"ABCDE00~12\r", "short reply: \"ABCDE00~12\\r\"", only("ABCDE00~12\r")},
      // A short reply with a status other than 0 is still read for it.
      {"ABCDE07",
       "sts6: sts6.Response{ID:\"ABCDE\", Status:7, "
       "Send:\"SM?GL\", Recv:\"ABCDE07\", Body:[]string(nil)}",
       {"ABCDE", 7, cmd, "ABCDE07", {}}},
  };
  for (const ParseCase& c : cases) {
    const Reply got = ParseReply(cmd, c.reply);
    if (c.err.empty()) {
      // The streamed text is evaluated only when the check fails, so the error is not dereferenced
      // on success, where it is unset.
      EXPECT_TRUE(got.ok()) << c.reply << ": " << got.err->Text();
    } else {
      // Must be an ASSERT: the next line dereferences the error, which a success does not have.
      ASSERT_FALSE(got.ok()) << c.reply;
      EXPECT_EQ(c.err, got.err->Text()) << c.reply;
    }
    expectResponse(c.want, got.res, c.reply);
  }
}

// The reply has 8 characters, too few for a success, yet the status is reported before the length
// matters. The carriage return shows as a backslash and "r" because the record quotes its texts.
TEST(ParseReply, StatusErrorShowsTheWholeRecord) {
  const Reply got = ParseReply("SM?GAN7~", "ABCDE26\r");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(
      "sts6: sts6.Response{ID:\"ABCDE\", Status:26, Send:\"SM?GAN7~\", "
      "Recv:\"ABCDE26\\r\", Body:[]string(nil)}",
      got.err->Text());
}

// Pins only the tail of the message, the number reader's own words, apart from the exact texts in
// the table above.
TEST(ParseReply, StatusErrorEndsWithTheReadersError) {
  const Reply got = ParseReply("SM?GL", "ABCDE1x~1234\r");
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.err->Text().ends_with(": parsing \"1x\": invalid syntax"))
      << got.err->Text();
}

// Covers both sides of the escaping: 0x7F and the stray 0xFF become hex escapes, while the valid
// two-byte character 0xC3 0xA9 is copied. The second check fixes how an empty Body is written, as
// nil and not as an empty list.
TEST(ResponseText, RendersFieldsAndEscapes) {
  const Response r{
      "A\"B\\C", -12, "SM?\t\x01", "\x7F\xFF\xC3\xA9", {"Pa", "", "P\"q"}};
  EXPECT_EQ(
      "sts6.Response{ID:\"A\\\"B\\\\C\", Status:-12, Send:\"SM?\\t\\x01\", "
      "Recv:\"\\x7f\\xff\xC3\xA9\", Body:[]string{\"Pa\", \"\", \"P\\\"q\"}}",
      ResponseText(r));
  EXPECT_EQ(
      "sts6.Response{ID:\"\", Status:0, Send:\"\", Recv:\"\", "
      "Body:[]string(nil)}",
      ResponseText(Response{}));
}

// Scanning goes left to right. In "%%%" the first two make one "%" and the last, with no partner,
// is copied, giving "%%"; in "a%%s%s" the pair is used up first, so the "s" after it is plain text
// and "x" fills the later placeholder. Too few or too many arguments are no error here; Query is
// what refuses a wrong count.
TEST(FormatCommand, FillsPlaceholdersInTurn) {
  struct Case {
    std::string format;
    std::vector<std::string> args;
    std::string want;
  };
  const Case cases[] = {
      {"SM?GL", {}, "SM?GL"},
      {"SM?KL%s~%s~", {"Pslot", "Pkey"}, "SM?KLPslot~Pkey~"},
      // Arguments are not scanned again.
      {"SM?CIH%s~", {"50%s%%\n"}, "SM?CIH50%s%%\n~"},
      {"a%%s%s", {"x"}, "a%sx"},
      {"SM?KQ%s~", {}, "SM?KQ%s~"},
      {"100%", {}, "100%"},
      {"%%%", {}, "%%"},
      {"%d%s", {"x"}, "%dx"},
      {"%s%s", {"x"}, "x%s"},
      {"", {"x"}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, FormatCommand(c.format, c.args)) << c.format;
  }
}

// The grace after a run's last reply: twice its longest reply and 20
// microseconds, within sts_timeout when set and within two seconds.
TEST(GraceFor, FollowsTheRunWithinItsCap) {
  using std::chrono::microseconds;
  using std::chrono::milliseconds;
  const struct {
    microseconds longest;
    double timeout;
    microseconds want;
  } cases[] = {
      {microseconds(0), 0, microseconds(20)},
      {microseconds(30), 0, microseconds(80)},
      {milliseconds(20), 0, microseconds(40020)},
      {milliseconds(20), 0.03, milliseconds(30)},
      {milliseconds(1000), 0, milliseconds(2000)},
      {milliseconds(900), 10, microseconds(1800020)},
      {std::chrono::hours(1000000), 0, milliseconds(2000)},
      {milliseconds(100), 0.0001, microseconds(100)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.want, std::chrono::duration_cast<microseconds>(
                          graceFor(c.longest, c.timeout)))
        << c.longest.count() << "us, sts_timeout " << c.timeout;
  }
}

TEST(Escaped, LeavesNoTerminalControl) {
  const std::pair<std::string, std::string> cases[] = {
      {"SM!GL00PA1~1234\r", "SM!GL00PA1~1234\\x0d"},
      {"a\nb\rc\x7f", "a\\x0ab\\x0dc\\x7f"},
      {"\x1b]0;t\x07", "\\x1b]0;t\\x07"},
      {"\xe2\x80\xae\xe2\x80\x8b\xe2\x81\xa6\xd8\x9c\xef\xbb\xbf",
       "\\xe2\\x80\\xae\\xe2\\x80\\x8b\\xe2\\x81\\xa6\\xd8\\x9c\\xef\\xbb\\xb"
       "f"},
      // Printable text beyond ASCII stands, and so does a lone lead byte.
      {"\xc3\xa9\xe2\x80\x94 \xe2", "\xc3\xa9\xe2\x80\x94 \xe2"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(want, Escaped(in)) << base::Quote(in);
  }
  // Only the reply's own line end stays.
  EXPECT_EQ("A\\x0dB\r", EscapedReply("A\rB\r"));
  EXPECT_EQ("A\\x0aB\r\n", EscapedReply("A\nB\r\n"));
  EXPECT_EQ("A\n", EscapedReply("A\n"));
  EXPECT_EQ("A\\x0d\\x0a\r", EscapedReply("A\r\n\r"));
}

class QueryTest : public LinkTest {};

TEST_F(QueryTest, NetworkRoundTrip) {
  UseNetwork();
  const std::string reply = moduleReply("SM!KQ", "00", {"ACTIVE", "Pkmc"});
  PeerExchange module(peer, true, Frame(reply));
  const Reply got = Query("SM?KQ%s~", {"Pslot"});
  ASSERT_TRUE(got.ok()) << got.err->Text();
  expectResponse({"SM!KQ", 0, "SM?KQPslot~", reply, {"ACTIVE", "Pkmc"}},
                 got.res, "KQ");
  EXPECT_EQ(Bytes({0x00, 0x16}) + kHead + "SM?KQPslot~2A0E\r",
            module.Command());
}

TEST_F(QueryTest, SerialRoundTrips) {
  UseSerial();
  const std::string first = moduleReply("SM!GL", "00", {"Pa", "Pb"});
  const std::string second = moduleReply("SM!KF", "26", {});
  // Optional so that emplace can end the first exchange before it starts the second on the same
  // peer.
  std::optional<PeerExchange> module;
  module.emplace(peer, false, first);
  Reply got = Query("SM?GL");
  ASSERT_TRUE(got.ok()) << got.err->Text();
  EXPECT_EQ((std::vector<std::string>{"Pa", "Pb"}), got.res.Body);
  EXPECT_EQ(SerialLine("SM?GL"), module->Command());
  module.emplace(peer, false, second);
  got = Query("SM?KF%s~", {"Pslot"});
  ASSERT_FALSE(got.ok());
  // A status other than 0 is a failure, but the record still carries the status and the full
  // reply.
  EXPECT_EQ(26, got.res.Status);
  EXPECT_EQ(second, got.res.Recv);
  EXPECT_EQ(SerialLine("SM?KFPslot~"), module->Command());
}

// Bytes that came after a reply ended, in the same read or waiting on the
// link, answer no command: taken for the next reply they would put every
// later answer one command out. Only the network link's lone zero byte
// before a frame is let through.
TEST_F(QueryTest, UnaskedBytesStopTheNextCommand) {
  const std::string reply = moduleReply("SM!GL", "00", {"Pa"});
  const std::string next = moduleReply("SM!GA", "00", {"Pb"});
  struct Case {
    const char* name;
    bool serial;
    std::string first;    // The module's answer to the first command.
    std::string between;  // Sent after it, before the second command.
    std::string err;      // The second query's error; empty: it goes out.
  };
  const std::string unasked = "out of step with the module: it sent ";
  const Case cases[] = {
      {"serial reply twice", true, reply + reply, "",
       unasked + base::Quote(reply) + " unasked"},
      {"serial reply waiting", true, reply, "XY\r",
       unasked + "\"XY\\r\" unasked"},
      {"serial long noise", true, reply, std::string(100, 'A'),
       unasked + "\"" + std::string(64, 'A') + "\"... (100 bytes) unasked"},
      {"serial zero byte", true, reply, std::string(1, '\0'),
       unasked + "\"\\x00\" unasked"},
      {"network frame twice", false, Frame(reply) + Frame(reply), "",
       unasked + base::Quote(Frame(reply)) + " unasked"},
      {"network frame waiting", false, Frame(reply), Frame(next),
       unasked + base::Quote(Frame(next)) + " unasked"},
      {"network zero byte", false, Frame(reply), std::string(1, '\0'), ""},
      {"network zero byte behind the reply", false,
       Frame(reply) + std::string(1, '\0'), "", ""},
      {"network zero byte then a frame", false,
       Frame(reply) + std::string(1, '\0'), Frame(next),
       unasked + base::Quote(std::string(1, '\0') + Frame(next)) + " unasked"},
      {"network two zero bytes", false, Frame(reply), std::string(2, '\0'),
       unasked + "\"\\x00\\x00\" unasked"},
  };
  for (const Case& c : cases) {
    NewPair();
    c.serial ? UseSerial() : UseNetwork();
    {
      PeerExchange module(peer, !c.serial, c.first);
      const Reply got = Query("SM?GL");
      ASSERT_TRUE(got.ok()) << c.name << ": " << got.err->Text();
    }
    PeerWrite(peer, c.between);
    if (c.err.empty()) {
      PeerExchange module(peer, !c.serial, c.serial ? next : Frame(next));
      const Reply got = Query("SM?GA%s~", {"N1"});
      ASSERT_TRUE(got.ok()) << c.name << ": " << got.err->Text();
      EXPECT_EQ(std::vector<std::string>{"Pb"}, got.res.Body) << c.name;
      continue;
    }
    const Reply got = Query("SM?GA%s~", {"N1"});
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_EQ(c.err, got.err->Text()) << c.name;
    expectResponse({"", 0, "SM?GAN1~", "", {}}, got.res, c.name);
    EXPECT_EQ("", PeerPending(peer)) << c.name << ": something was sent";
  }
}

// A module that takes nothing in must not hold the tool for ever once a
// time-out is set: the send fails like a late reply.
TEST_F(QueryTest, SendTimesOut) {
  for (bool serial : {true, false}) {
    NewPair();
    serial ? UseSerial() : UseNetwork();
    env::Config.STSTimeout = 0.2;
    const int small = 4096;
    ASSERT_EQ(0,
              ::setsockopt(tool, SOL_SOCKET, SO_SNDBUF, &small, sizeof small));
    const std::string credit(60000, 'x');
    const Reply got = Query("SM?CIH%s~", {credit});
    ASSERT_FALSE(got.ok()) << serial;
    EXPECT_EQ("send: command timed out after 0.2s", got.err->Text()) << serial;
    EXPECT_EQ("", got.res.Recv) << serial;
  }
}

TEST_F(QueryTest, TooLongForNetworkSendsNothing) {
  UseNetwork();
  // 6 bytes of "SM?CIH", 65,518 of credit and the closing "~" make 65,525, one more than the
  // longest command that goes out.
  const std::string credit(65518, 'x');  // 65,525 bytes of command.
  const Reply got = Query("SM?CIH%s~", {credit});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ("command too long for a network frame: 65525 bytes",
            got.err->Text());
  // The record keeps the full command although none of it was sent.
  EXPECT_EQ("SM?CIH" + credit + "~", got.res.Send);
  EXPECT_EQ("", got.res.Recv);
  EXPECT_EQ("", PeerPending(peer));
}

TEST_F(QueryTest, LongestNetworkCommandGoesOut) {
  UseNetwork();
  const std::string credit(65517, 'x');  // 65,524 bytes of command.
  PeerExchange module(peer, true, Frame(moduleReply("SM!CI", "00", {})));
  const Reply got = Query("SM?CIH%s~", {credit});
  ASSERT_TRUE(got.ok()) << got.err->Text();
  EXPECT_EQ(Bytes({0xFF, 0xFF}) + kHead + "SM?CIH" + credit + "~DBD4\r",
            module.Command());
}

TEST_F(QueryTest, SerialHasNoLengthLimit) {
  UseSerial();
  // 70,007 bytes of command, well beyond what a network frame carries; a serial line is ended by
  // its carriage return and has no frame to fit.
  const std::string credit(70000, 'x');
  PeerExchange module(peer, false, moduleReply("SM!CI", "00", {}));
  const Reply got = Query("SM?CIH%s~", {credit});
  ASSERT_TRUE(got.ok()) << got.err->Text();
  EXPECT_EQ(SerialLine("SM?CIH" + credit + "~"), module.Command());
}

// FormatCommand alone would leave the second "%s" in the text, so Query has to compare the counts
// before it sends.
TEST_F(QueryTest, ArgumentCountMismatchSendsNothing) {
  UseNetwork();
  const Reply got = Query("SM?KL%s~%s~", {"Pslot"});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ("command format \"SM?KL%s~%s~\" expects 2 argument(s), got 1",
            got.err->Text());
  EXPECT_EQ("", PeerPending(peer));
}

// "%%" is one "%" and no placeholder: "%%s" takes no argument.
TEST_F(QueryTest, PercentPairTakesNoArgument) {
  UseNetwork();
  PeerExchange module(peer, true, Frame(moduleReply("SM!CI", "00", {})));
  const Reply got = Query("SM?CIH%%s%s~", {"5"});
  ASSERT_TRUE(got.ok()) << got.err->Text();
  EXPECT_EQ("SM?CIH%s5~", got.res.Send);
  EXPECT_EQ(Bytes({0x00, 0x15}) + kHead + "SM?CIH%s5~7D28\r", module.Command());
}

TEST_F(QueryTest, EmptySerialReplyIsRecvError) {
  UseSerial();
  PeerHangUp();
  // Capturing starts before Query, since devRecv logs the failed read while Query runs. It joins
  // the reader's "EOF" to "read error" without a space.
  StderrCapture capture;
  const Reply got = Query("SM?GL");
  EXPECT_EQ("read errorEOF\n", capture.Take());
  ASSERT_FALSE(got.ok());
  // With nothing received there is no text to show, so the error is the bare "recv".
  EXPECT_EQ("recv", got.err->Text());
  expectResponse({"", 0, "SM?GL", "", {}}, got.res, "empty");
}

// A serial reply whose read failed before its carriage return is a piece
// of a reply, never taken for a whole one: cut at the status, in the body
// or just before the carriage return, it would pass for a success.
TEST_F(QueryTest, CutSerialReplyIsAnError) {
  // The whole reply is 20 characters: "SM!GL00", "PA1~PB2", "~", four hex digits and the carriage
  // return. The cuts fall after 1, 7, 10 and 19 of them.
  const std::string whole = moduleReply("SM!GL", "00", {"PA1", "PB2"});
  const std::string long_cut(100, 'A');
  const std::pair<std::string, std::string> cases[] = {
      {whole.substr(0, 1), "\"S\""},
      {whole.substr(0, 7), "\"SM!GL00\""},
      {whole.substr(0, 10), "\"SM!GL00PA1\""},
      {whole.substr(0, whole.size() - 1),
       base::Quote(whole.substr(0, whole.size() - 1))},
      {long_cut, "\"" + std::string(64, 'A') + "\"... (100 bytes)"},
  };
  for (const auto& [cut, shown] : cases) {
    NewPair();
    UseSerial();
    PeerExchange module(peer, false, cut, true);
    StderrCapture capture;
    const Reply got = Query("SM?GL");
    // An exact match also shows that no late reply was waited for: devRecv does that only after a
    // time-out, and it would log a further line.
    EXPECT_EQ("read errorEOF\n", capture.Take()) << cut;
    ASSERT_FALSE(got.ok()) << cut;
    EXPECT_EQ("recv: reply ended before its carriage return: " + shown,
              got.err->Text());
    // The piece is kept in Recv but not taken apart, so ID stays empty even where the cut text
    // holds all five characters of it.
    expectResponse({"", 0, "SM?GL", cut, {}}, got.res, cut);
  }
}

// A network payload is whole by its length, carriage return or not.
TEST_F(QueryTest, NetworkReplyNeedsNoCarriageReturn) {
  UseNetwork();
  // The last six characters, here "~ABCDE", are dropped just as a trailer with a carriage return
  // would be, which leaves "Pa".
  PeerExchange module(peer, true, Frame("ABCDE00Pa~ABCDE"));
  const Reply got = Query("SM?GL");
  ASSERT_TRUE(got.ok()) << got.err->Text();
  EXPECT_EQ(std::vector<std::string>{"Pa"}, got.res.Body);
}

TEST_F(QueryTest, SendNeverHoldsChecksum) {
  for (bool serial : {true, false}) {
    // Clears the shared link before it is set up in the other mode, so that no state of the serial
    // pass reaches the network one.
    link = Link{};
    serial ? UseSerial() : UseNetwork();
    const std::string reply = moduleReply("SM!GA", "00", {"Px"});
    PeerExchange module(peer, !serial, serial ? reply : Frame(reply));
    const Reply got = Query("SM?GA%s~", {"N7"});
    // The final "~" belongs to the command format; what the link adds for sending stays out of the
    // record.
    EXPECT_EQ("SM?GAN7~", got.res.Send) << serial;
    EXPECT_EQ(reply, got.res.Recv) << serial;
  }
}

}  // namespace
}  // namespace sts6
