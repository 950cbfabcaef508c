#include "base/quote.hpp"

#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace base {
namespace {

// What a quoted text looks like in a message: the named escapes for the
// seven C control characters, \x for other bytes below 32 and for DEL, and
// \u or \U (lowercase hex) for invisible characters outside ASCII.
TEST(Quote, EscapesAscii) {
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"SM?GAN7~", R"("SM?GAN7~")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0\x01\x1b\x1f", 4), R"("\x00\x01\x1b\x1f")"},
      {"\x7f", R"("\x7f")"},
      {" ~}", R"(" ~}")"},
      {"ABCDE26\r", R"("ABCDE26\r")"},
  };
  for (const auto& [in, want] : cases)
    EXPECT_EQ(Quote(in), want) << want;
}

TEST(Quote, PrintableUnicodeStandsAsItIs) {
  const char* cases[] = {
      "\u00e9",        // é, two bytes
      "\u20ac",        // €, three bytes
      "\U0001F600",    // emoji, four bytes
      "\u00a1",        // ¡, just past the invisible U+00A0
      "\ufffd",        // the replacement character itself, when encoded
      "\U000E0100",    // a variation selector, past the tag characters
      "\u4e2d\u6587",  // CJK
  };
  for (const char* in : cases) {
    EXPECT_EQ(Quote(in), std::string("\"") + in + "\"") << in;
  }
}

TEST(Quote, EscapesInvisibleUnicode) {
  const std::pair<std::string, std::string> cases[] = {
      {"\u0080", R"("\u0080")"},  // C1 controls
      {"\u009f", R"("\u009f")"},
      {"\u00a0", R"("\u00a0")"},  // no-break space
      {"\u00ad", R"("\u00ad")"},  // soft hyphen
      {"\u200b", R"("\u200b")"},  // zero width space
      {"\u2028\u2029", R"("\u2028\u2029")"},
      {"\u202e", R"("\u202e")"},          // right-to-left override
      {"\u3000", R"("\u3000")"},          // ideographic space
      {"\ue000", R"("\ue000")"},          // private use
      {"\ufeff", R"("\ufeff")"},          // byte-order mark
      {"\uffff", R"("\uffff")"},          // non-character
      {"\U000E0001", R"("\U000e0001")"},  // language tag
      {"\U00050000", R"("\U00050000")"},  // unassigned plane
      {"\U0010FFFF", R"("\U0010ffff")"},  // last code point, private use
      {"a\u00a0b", R"("a\u00a0b")"},
  };
  for (const auto& [in, want] : cases)
    EXPECT_EQ(Quote(in), want) << want;
}

TEST(Quote, InvalidUtf8ByteByByte) {
  const std::pair<std::string, std::string> cases[] = {
      {"\xff", R"("\xff")"},
      {"\x80", R"("\x80")"},          // lone continuation byte
      {"\xc3", R"("\xc3")"},          // cut short at the end
      {"\xc3(", R"("\xc3(")"},        // bad continuation
      {"\xe2\x82", R"("\xe2\x82")"},  // three-byte form cut short
      {"\xe2\x82z", R"("\xe2\x82z")"},
      {"\xc0\x80", R"("\xc0\x80")"},                  // overlong NUL
      {"\xc1\xbf", R"("\xc1\xbf")"},                  // overlong DEL
      {"\xe0\x80\xaf", R"("\xe0\x80\xaf")"},          // overlong '/'
      {"\xf0\x8f\xbf\xbf", R"("\xf0\x8f\xbf\xbf")"},  // overlong U+FFFF
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},          // surrogate U+D800
      {"\xed\xbf\xbf", R"("\xed\xbf\xbf")"},          // surrogate U+DFFF
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // U+110000
      {"\xf5\x80\x80\x80", R"("\xf5\x80\x80\x80")"},
      {"\xf0\x9f\x98", R"("\xf0\x9f\x98")"},  // emoji cut short
      // Valid neighbours are kept whole.
      {"\xff\u00e9\xfe", "\"\\xff\u00e9\\xfe\""},
      {"\xed\x9f\xbb", "\"\xed\x9f\xbb\""},  // U+D7FB, below the surrogates
      {"\xee\x80\x80", R"("\ue000")"},       // U+E000, first after them
  };
  for (const auto& [in, want] : cases)
    EXPECT_EQ(Quote(in), want) << want;
}

// Unquote reads back what Quote writes, byte for byte, and the escapes
// Quote never writes (\x for a printable byte, upper-case hex, \u for a
// visible character) read as they say.
TEST(Unquote, UndoesQuote) {
  const std::string texts[] = {"",
                               "plain",
                               std::string("\0\x01\x7f\x80\xfe", 5),
                               "\"\\\a\b\f\n\r\t\v",
                               "Z\u00fcrich \u200b \U0001F600",
                               "\xe2\x82",
                               "\u00a0\U0010FFFF"};
  for (const std::string& t : texts) {
    EXPECT_EQ(t, Unquote(Quote(t))) << Quote(t);
  }
  const std::pair<std::string, std::string> read[] = {
      {R"("\x41\x4A\x4a")", "AJJ"},
      {R"("\u00e9\U0001f600")", "\u00e9\U0001F600"},
      {R"("a~b")", "a~b"},
  };
  for (const auto& [quoted, want] : read)
    EXPECT_EQ(want, Unquote(quoted)) << quoted;
}

TEST(Unquote, RefusesWhatQuoteCannotHaveWritten) {
  for (const char* bad :
       {"", "\"", "abc", "\"a\"b\"", "\"\\\"", "\"\\q\"", "\"\\x4\"",
        "\"\\xzz\"", "\"\\uD800\"", "\"\\U00110000\"", "'a'", "\"a"}) {
    EXPECT_FALSE(Unquote(bad)) << bad;
  }
}

// Control characters become \x escapes, one per byte; carriage return,
// line feed and every other text, invalid UTF-8 too, stand as they are.
TEST(EscapeControls, OnlyControls) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"ABCDE26~XXXX\r\n", "ABCDE26~XXXX\r\n"},
      {"\x1b]0;owned\x07", R"(\x1b]0;owned\x07)"},
      {"\x1b[2J\x1b[H", R"(\x1b[2J\x1b[H)"},
      {std::string("a\0\x01\t\x1f b", 7), R"(a\x00\x01\x09\x1f b)"},
      {"\x7f~ \\\"", "\x7f~ \\\""},
      // C1 controls as UTF-8 and as lone bytes.
      {"\xc2\x80\xc2\x9b"
       "2J\xc2\x9f",
       R"(\xc2\x80\xc2\x9b2J\xc2\x9f)"},
      {"\x9b"
       "2J\x80\x9f",
       R"(\x9b2J\x80\x9f)"},
      // Past the C1 range: no-break space, "é", "€" (whose bytes include
      // 0x82), a lone lead byte, bytes that are never UTF-8.
      {"\xc2\xa0\xc3\xa9\xe2\x82\xac", "\xc2\xa0\xc3\xa9\xe2\x82\xac"},
      {"\xc2", "\xc2"},
      {"\xa0\xff\xe9", "\xa0\xff\xe9"},
      // A lead byte whose sequence breaks off before a C1 byte.
      {"\xe2\x9b",
       "\xe2"
       R"(\x9b)"},
  };
  for (const auto& [in, want] : cases)
    EXPECT_EQ(want, EscapeControls(in)) << Quote(in);
}

}  // namespace
}  // namespace base
