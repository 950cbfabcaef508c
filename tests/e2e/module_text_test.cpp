// Nothing the module sends, nor a credit file, drives the terminal: line
// ends, DEL, escape sequences and the characters that reorder or hide text
// come out escaped in every log line, sts_debug on or off, and solicit
// prints no request holding anything but space to "}". And load stops at
// a reservation whose reply names no slot.

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "armor_files.hpp"
#include "harness.hpp"

namespace e2e {
namespace {

// A forged log line, a DEL, an escape sequence and three characters that
// reorder or hide text (U+202E, U+200B, U+2066).
const std::string kNasty =
    "x\n2027/01/01 06:15:00 inventory: 3 keys listed, all keys current\r"
    "\x7f\x1b]0;owned\x07\xe2\x80\xae\xe2\x80\x8b\xe2\x81\xa6";

bool isPrefix(std::string_view line) {
  if (line.size() < 20) return false;
  for (std::size_t i = 0; i < 19; ++i) {
    const char want = "0000/00/00 00:00:00"[i];
    const bool digit = line[i] >= '0' && line[i] <= '9';
    if (want == '0' ? !digit : line[i] != want) return false;
  }
  return line[19] == ' ';
}

// Every line of `err` is a log line of its own, holding no control but a
// carriage return just before its end, and none of the characters above.
// solicit's entry for a failed request is the one of three lines.
void expectSafe(const std::string& err) {
  std::size_t start = 0;
  int entry_lines = 0;  // Lines of solicit's entry still to come.
  while (start < err.size()) {
    std::size_t end = err.find('\n', start);
    ASSERT_NE(std::string::npos, end) << "unended: " << err.substr(start);
    std::string_view line(err.data() + start, end - start);
    if (entry_lines > 0) {
      --entry_lines;
    } else {
      EXPECT_TRUE(isPrefix(line)) << "not a log line: " << line;
      if (line.substr(std::min<std::size_t>(20, line.size()))
              .starts_with("error can't create the request: ") &&
          line.back() >= '0' && line.back() <= '9') {
        entry_lines = 2;
      }
    }
    if (line.ends_with('\r')) line.remove_suffix(1);
    for (char c : line) {
      const auto b = static_cast<unsigned char>(c);
      EXPECT_FALSE(b < 0x20 || b == 0x7F)
          << "raw byte " << int{b} << ": " << line;
    }
    for (const char* hidden :
         {"\xe2\x80\xae", "\xe2\x80\x8b", "\xe2\x81\xa6"}) {
      EXPECT_EQ(std::string_view::npos, line.find(hidden)) << line;
    }
    start = end + 1;
  }
}

// A reply the tools cannot read, with kNasty in place of its status.
TEST(ModuleText, RepliesAndSlotNames) {
  const std::string forged_slot = "PS1" + kNasty;
  const struct {
    const char* name;
    const char* tool;
    std::vector<std::string> args;
  } rows[] = {
      {"inventory's slot list", "inventory", {}},
      {"load's slot name", "load", {"keys.txt"}},
      {"solicit's entry", "solicit", {"pk.txt"}},
      {"allowance's reply", "allowance", {"c.txt"}},
  };
  for (bool debug : {false, true}) {
    for (const auto& r : rows) {
      SCOPED_TRACE(fmt::format("{} sts_debug {}", r.name, debug));
      StandIn sm(Link::Unix, [&](const std::string& text) -> Answer {
        if (text.starts_with("SM?KR")) {
          return {ModuleReply(text, "00", {forged_slot, "PKMC"})};
        }
        if (text.starts_with("SM?KQ")) return {ModuleReply(text, "00")};
        // Status characters that are no digits, then the forgery.
        return {"SM!" + text.substr(3, 2) + "OK" + kNasty + "~0000\r"};
      });
      Workdir wd(sm.Settings(debug ? "sts_debug = true" : ""));
      wd.Write("keys.txt", "REQ\nK1\n");
      wd.Write("pk.txt", PublicKeyFile("MIIB"));
      wd.Write("c.txt", "C1\n");
      e2e::Run run = RunTool(wd.path, r.tool, r.args);
      EXPECT_NE(0, run.status);
      EXPECT_EQ("", run.out);
      expectSafe(run.err);
      // The forgery is there to read, escaped.
      EXPECT_NE(std::string::npos,
                run.err.find("x\\x0a2027/01/01 06:15:00 inventory: 3 keys"))
          << run.err;
    }
  }
}

// A credit file's escape sequences, DEL and bidi characters go to the
// module as they are, and to the SEND line escaped.
TEST(ModuleText, CreditFileInTheSendLine) {
  const std::string credit = "C1\x1b]0;owned\x07\x1b[2J\x7f\xe2\x80\xae";
  for (Link link : {Link::Pty, Link::Unix}) {
    SCOPED_TRACE(LinkName(link));
    StandIn sm(link, [](const std::string& text) -> Answer {
      return {ModuleReply(text, "00")};
    });
    Workdir wd(sm.Settings("sts_debug = true"));
    wd.Write("c.txt", credit + "\n");
    e2e::Run run = RunTool(wd.path, "allowance", {"c.txt"});
    EXPECT_EQ(0, run.status) << run.err;
    expectSafe(run.err);
    EXPECT_NE(std::string::npos,
              run.err.find("SEND SM?CIHC1\\x1b]0;owned\\x07\\x1b[2J\\x7f"
                           "\\xe2\\x80\\xae~"))
        << run.err;
    EXPECT_EQ(std::vector<std::string>{"SM?CIH" + credit + "~"}, sm.Texts());
  }
}

// solicit prints a request of space to "}" only.
TEST(ModuleText, SolicitRefusesWhatIsNoPrintableString) {
  for (const std::string bad :
       {"\xe2\x80\xae", "\xe2\x80\x8b", "\xe2\x81\xa6", "\x7f", "\xc3\xa9"}) {
    SCOPED_TRACE(testing::PrintToString(bad));
    StandIn sm(Link::Unix, [&](const std::string& text) -> Answer {
      return {ModuleReply(text, "00", {"PKMC", "PREQ" + bad + "Z"})};
    });
    Workdir wd(sm.Settings());
    wd.Write("pk.txt", PublicKeyFile("MIIB"));
    e2e::Run run = RunTool(wd.path, "solicit", {"pk.txt"});
    EXPECT_EQ(1, run.status);
    EXPECT_EQ("", run.out);
    EXPECT_NE(std::string::npos,
              run.err.find("holds characters outside the printable-string "
                           "alphabet (space to \"}\")"))
        << run.err;
    expectSafe(run.err);
  }
}

// A reservation reply whose slot field is no "P" and a name: no key goes
// out.
TEST(ModuleText, LoadNeedsASlotName) {
  for (const std::string field : {"", "P", "N5", "S1"}) {
    SCOPED_TRACE(field);
    StandIn sm(Link::Unix, [&](const std::string& text) -> Answer {
      if (text.starts_with("SM?KR")) {
        return {ModuleReply(text, "00", {field, "PKMC"})};
      }
      return {ModuleReply(text, "00")};
    });
    Workdir wd(sm.Settings());
    wd.Write("keys.txt", "REQ\nK1\n");
    e2e::Run run = RunTool(wd.path, "load", {"keys.txt"});
    EXPECT_EQ(1, run.status);
    EXPECT_EQ(fmt::format("error the reservation's reply holds no slot name: "
                          "slot field \"{}\" is not \"P\" and a name; 0 keys "
                          "loaded into a slot the module did not name, slot "
                          "not finished\n",
                          field),
              StripLogPrefix(run.err));
    EXPECT_EQ(std::vector<std::string>{"SM?KRPREQ~"}, sm.Texts());
  }
}

}  // namespace
}  // namespace e2e
