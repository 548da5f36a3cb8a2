/*
 * Checks how the 8-bit code page for wire strings is chosen from the locale and the environment,
 * and how strings convert between UTF-8 and that code page in both directions. The chosen code
 * page is process-wide state: SetAnsiCodePage changes it, and later serializing follows it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

#include "CodePage.h"
#include "Records.h"
#include "Serializer.h"
#include "WireTestSupport.h"

class CodePage : public TWireTest {};

TEST_F(CodePage, IsDerivedFromTheLocaleTheWayWindowsPicksIt) {
  const struct {
    const char* Locale;
    const char* CodePage;
  } cases[] = {
      {"ru_RU.UTF-8", "CP1251"}, {"uk_UA", "CP1251"},       {"bg_BG.UTF-8", "CP1251"},
      {"sr_RS", "CP1251"},       {"sr_RS@latin", "CP1250"}, {"pl_PL.UTF-8", "CP1250"},
      {"cs_CZ", "CP1250"},       {"hu_HU", "CP1250"},       {"el_GR.UTF-8", "CP1253"},
      {"tr_TR.UTF-8", "CP1254"}, {"de_DE.UTF-8", "CP1252"}, {"en_US", "CP1252"},
      {"C.UTF-8", "CP1252"},     {"POSIX", "CP1252"},       {"", "CP1252"},
  };
  for (const auto& c : cases) EXPECT_EQ(AnsiCodePageOfLocale(c.Locale), c.CodePage) << c.Locale;
}

TEST_F(CodePage, DefaultFollowsLcAllThenLcCtypeThenLang) {
  // Records whether each variable was set, and its value, so the loop at the end puts back only
  // those that existed. All three are unset by then, so the ones that were absent stay absent.
  const auto saved = [](const char* aName) {
    const char* v = std::getenv(aName);
    return std::pair<bool, std::string>(v != nullptr, v ? v : "");
  };
  const auto all = saved("LC_ALL"), ctype = saved("LC_CTYPE"), lang = saved("LANG");
  setenv("LANG", "el_GR.UTF-8", 1);
  setenv("LC_CTYPE", "pl_PL.UTF-8", 1);
  setenv("LC_ALL", "ru_RU.UTF-8", 1);
  EXPECT_EQ(DefaultAnsiCodePage(), "CP1251");
  unsetenv("LC_ALL");
  EXPECT_EQ(DefaultAnsiCodePage(), "CP1250");
  unsetenv("LC_CTYPE");
  EXPECT_EQ(DefaultAnsiCodePage(), "CP1253");
  unsetenv("LANG");
  EXPECT_EQ(DefaultAnsiCodePage(), "CP1252");
  for (const auto& [name, value] : {std::pair{"LC_ALL", all}, std::pair{"LC_CTYPE", ctype}, std::pair{"LANG", lang}})
    if (value.first) setenv(name, value.second.c_str(), 1);
}

TEST_F(CodePage, StringsTravelAsEightBitTextOfTheChosenCodePage) {
  SetAnsiCodePage("CP1251");
  EXPECT_EQ(GetAnsiCodePage(), "CP1251");
  // A string travels as a 4-byte little-endian byte count, here 6, followed by one byte per
  // letter.
  const TBytes image = TSerializer::ToBytes(TConnectionSecurity{"Привет"});
  EXPECT_EQ(image, Hex({6, 0, 0, 0, 0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2}));
  EXPECT_EQ(TSerializer::FromBytes<TConnectionSecurity>(image).sSecurityToken, "Привет");

  // The code page name is accepted in lower case too.
  SetAnsiCodePage("cp1252");
  EXPECT_EQ(TSerializer::FromBytes<TConnectionSecurity>(Hex({3, 0, 0, 0, 0xE9, 0x80, 'x'})).sSecurityToken, "é€x");
}

TEST_F(CodePage, CharactersTheCodePageCannotHoldArriveReplaced) {
  SetAnsiCodePage("CP1251");
  const TBytes image = TSerializer::ToBytes(TConnectionSecurity{"Ж日Ωé!"});
  // Each character that CP1251 lacks becomes a single '?', so the three unrepresentable characters
  // give three.
  EXPECT_EQ(TSerializer::FromBytes<TConnectionSecurity>(image).sSecurityToken,
            "Ж???"
            "!");

  SetAnsiCodePage("CP1252");
  EXPECT_EQ(Utf8ToAnsi("Привет é"), "?????? \xE9");
  // Malformed UTF-8 in memory is replaced the same way, never an error.
  EXPECT_EQ(Utf8ToAnsi(std::string("a\xFF\xC3") + "b"), "a??b");
}

TEST_F(CodePage, BytesTheCodePageLeavesUndefinedSurviveARoundTrip) {
  SetAnsiCodePage("CP1251");  // 0x98 has no character in Windows-1251
  // The undefined byte becomes the code point of the same number, U+0098 in UTF-8, and converts
  // back to the same byte.
  const std::string text = AnsiToUtf8("\x98", 1);
  EXPECT_EQ(text, "\xC2\x98");
  EXPECT_EQ(Utf8ToAnsi(text), "\x98");
}

TEST_F(CodePage, RefusesUnknownAndMultiByteEncodingsAndKeepsTheCurrentOne) {
  SetAnsiCodePage("CP1253");
  // A refused switch leaves CP1253 in force, as the final conversion confirms.
  EXPECT_NE(ErrorText([] { SetAnsiCodePage("NO-SUCH-CODEPAGE"); }), "");
  EXPECT_NE(ErrorText([] { SetAnsiCodePage("UTF-8"); }), "");
  EXPECT_EQ(GetAnsiCodePage(), "CP1253");
  EXPECT_EQ(AnsiToUtf8("\xC1", 1), "Α");
}
