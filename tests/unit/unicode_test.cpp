#include "src/base/unicode.h"

#include <gtest/gtest.h>

namespace tessaview {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(UnicodeTest, EachByteOutsideValidUtf8BecomesOneReplacement) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain ASCII", "plain ASCII"},
      {"caf\xC3\xA9 \xE2\x98\x95 \xF0\x9F\x96\xA5", "caf\xC3\xA9 \xE2\x98\x95 \xF0\x9F\x96\xA5"},
      {"\xE2\x82"
       "a",
       kReplacement + kReplacement + "a"},                           // cut-off sequence
      {"\xC0\xAF", kReplacement + kReplacement},                     // overlong
      {"\xED\xA0\x80", kReplacement + kReplacement + kReplacement},  // surrogate
      {"\xF4\x90\x80\x80",
       kReplacement + kReplacement + kReplacement + kReplacement},  // > U+10FFFF
      {"\xFF", kReplacement},
      {kReplacement, kReplacement},  // a real U+FFFD stays as it is
  };
  for (const Case& c : cases) EXPECT_EQ(toValidUtf8(c.in), c.out) << c.in;
}

TEST(UnicodeTest, WhiteSpaceIsUnicodes) {
  for (char32_t space :
       {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680', U'\u2000',
        U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'}) {
    EXPECT_TRUE(isUnicodeSpace(space)) << static_cast<unsigned>(space);
  }
  for (char32_t other : {U'x', U'\u200B', U'\uFEFF', U'\u180E', U'\0'}) {
    EXPECT_FALSE(isUnicodeSpace(other)) << static_cast<unsigned>(other);
  }
  EXPECT_EQ(trimSpace("\u3000 \t id:A \u00A0\n"), "id:A");
  EXPECT_EQ(trimSpace(" \u2028 "), "");
  EXPECT_EQ(splitOnSpace("  a\u00A0b\t\tc\u2003 "), (std::vector<std::string_view>{"a", "b", "c"}));
  EXPECT_TRUE(splitOnSpace(" \n ").empty());
}

TEST(UnicodeTest, LowerCasesBySimpleMapping) {
  EXPECT_EQ(toLowerSimple("VELMO-TV-Main"), "velmo-tv-main");
  EXPECT_EQ(toLowerSimple("\xC3\x89T\xC3\x89 \xCE\xA9MEGA \xD0\x96"),
            "\xC3\xA9t\xC3\xA9 \xCF\x89mega \xD0\xB6");
  // Simple mapping: the German sharp s stays one letter; bad bytes become U+FFFD.
  EXPECT_EQ(toLowerSimple("STRA\xE1\xBA\x9E"
                          "E"),
            "stra\xC3\x9F"
            "e");
  EXPECT_EQ(toLowerSimple("A\xFF"), "a" + kReplacement);
}

TEST(UnicodeTest, ConvertsToAndFromUtf16) {
  const std::optional<WideText> wide = toWide("A\xC3\xA9\xF0\x9F\x96\xA5");
  ASSERT_TRUE(wide);
  EXPECT_EQ(*wide, (WideText{u'A', u'\u00E9', 0xD83D, 0xDDA5}));
  EXPECT_EQ(fromWide(*wide), "A\xC3\xA9\xF0\x9F\x96\xA5");
  // A NUL would end the text for Win32, so such a text is not converted.
  EXPECT_FALSE(
      toWide(std::string("DISPLAY\0"
                         "1",
                         9)));
  // Read back: cut at the first NUL or the capacity; lone surrogates become U+FFFD.
  const WideChar record[] = {u'D', 0xD800, u'x', 0xDC00, 0, u'y'};
  EXPECT_EQ(fromWide(record, 6), "D" + kReplacement + "x" + kReplacement);
  EXPECT_EQ(fromWide(record, 1), "D");
}

TEST(UnicodeTest, ProtocolWordsFoldOnlyAsciiCaseAndTrimOnlySpacesAndTabs) {
  struct Case {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"Content-Length", "content-LENGTH", true},
      {"gzip", "gzip", true},
      {"", "", true},
      {"gzip", "gzi", false},
      {"[::1]:80", "[::1]:81", false},
      // '@' and '`', '[' and '{' differ from 'A', 'a' by the case bit only.
      {"@[", "`{", false},
      // Only A-Z fold: a Unicode capital is another text.
      {"ÃTÃ", "Ã©tÃ©", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(equalIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }

  EXPECT_EQ(trimOptionalSpace(" \t gzip;q=0.5\t "), "gzip;q=0.5");
  EXPECT_EQ(trimOptionalSpace("a b"), "a b");
  EXPECT_EQ(trimOptionalSpace(" \t "), "");
  // Not HTTP's white space: a CR or a no-break space stays.
  EXPECT_EQ(trimOptionalSpace(" 5\r"), "5\r");
  EXPECT_EQ(trimOptionalSpace("\u00A0x"), "\u00A0x");
}

TEST(UnicodeTest, FixedFieldIsCutToFitAndAlwaysEnds) {
  struct Case {
    std::string text;
    std::size_t capacity;
    WideText field;
  } cases[] = {
      {"DISPLAY1", 16, u"DISPLAY1"},
      {"DISPLAY1", 5, u"DISP"},
      {"\xC3\xA9x", 2, u"\u00E9"},
      {std::string("a\0b", 3), 8, u""},  // not a text Win32 can take
      {"", 4, u""},
  };
  for (const Case& c : cases) {
    std::vector<WideChar> field(c.capacity, u'#');
    copyToField(c.text, field.data(), field.size());
    EXPECT_EQ(WideText(field.data()), c.field) << c.text << " in " << c.capacity;
  }
  WideChar tip[4];
  copyToField(tip, "Tessaview");
  EXPECT_EQ(fromWide(tip, 4), "Tes");
}

}  // namespace
}  // namespace tessaview
