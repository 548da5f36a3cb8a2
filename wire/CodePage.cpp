/*
 * Converts between UTF-8 and one process-wide single-byte code page through two tables per code
 * page, built once from iconv and kept until the process ends. SetAnsiCodePage swaps an atomic
 * pointer to a table; until it is called, Current settles on the locale's code page, or on a
 * built-in ISO-8859-1 table when iconv cannot provide one. Conversion to UTF-8 copies ASCII runs
 * unchanged and maps every other byte through its stored UTF-8 form. Conversion back decodes UTF-8
 * and looks each BMP character up, writing '?' for anything without a byte.
 */
#include "CodePage.h"

#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "Exception.h"

namespace {

// One single-byte code page as two tables, built once from iconv: each byte's
// UTF-8 form, and each BMP character's byte (0 = none; ASCII is never looked up).
struct TCodePageTable {
  // The upper-cased key for iconv tables or "ISO-8859-1" for the built-in one; GetAnsiCodePage
  // reports it.
  std::string Name;
  std::uint8_t Utf8Length[256];
  char Utf8[256][4];
  // Indexed by code point; 0 can mark "no byte" because only bytes 0x80 and above are ever stored.
  std::uint8_t FromBmp[0x10000];
};

std::string UpperCase(std::string aText) {
  for (char& c : aText) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return aText;
}

// Example: U+0416 takes the two-byte branch, 0xC0|(0x416>>6) = 0xD0, then 0x80|(0x416&0x3F) =
// 0x96.
int EncodeUtf8(std::uint32_t aCp, char* aOut) {
  if (aCp < 0x80) {
    aOut[0] = static_cast<char>(aCp);
    return 1;
  }
  if (aCp < 0x800) {
    aOut[0] = static_cast<char>(0xC0 | (aCp >> 6));
    aOut[1] = static_cast<char>(0x80 | (aCp & 0x3F));
    return 2;
  }
  if (aCp < 0x10000) {
    aOut[0] = static_cast<char>(0xE0 | (aCp >> 12));
    aOut[1] = static_cast<char>(0x80 | ((aCp >> 6) & 0x3F));
    aOut[2] = static_cast<char>(0x80 | (aCp & 0x3F));
    return 3;
  }
  aOut[0] = static_cast<char>(0xF0 | (aCp >> 18));
  aOut[1] = static_cast<char>(0x80 | ((aCp >> 12) & 0x3F));
  aOut[2] = static_cast<char>(0x80 | ((aCp >> 6) & 0x3F));
  aOut[3] = static_cast<char>(0x80 | (aCp & 0x3F));
  return 4;
}

// Decodes one UTF-8 character at aText[aPos]; a malformed sequence gives -1 and
// advances by one byte.
std::int64_t DecodeUtf8(const std::string& aText, std::size_t& aPos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(aText[i]); };
  const unsigned char b0 = byte(aPos);
  int len;
  std::uint32_t cp;
  // Lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF fall to the final else: continuation bytes cannot
  // start a character, C0 and C1 could only begin overlong forms, and F5 and above exceed
  // U+10FFFF.
  if (b0 < 0x80) {
    ++aPos;
    return b0;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    ++aPos;
    return -1;
  }
  // A sequence cut off by the end of the text is malformed instead of being read past the end.
  if (aPos + len > aText.size()) {
    ++aPos;
    return -1;
  }
  for (int i = 1; i < len; ++i) {
    const unsigned char b = byte(aPos + i);
    if ((b & 0xC0) != 0x80) {
      ++aPos;
      return -1;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values beyond U+10FFFF are malformed.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++aPos;
    return -1;
  }
  aPos += len;
  return cp;
}

// Each byte from 0 to 255 is converted alone, with the converter state reset first so no byte
// affects the next.
std::unique_ptr<TCodePageTable> BuildTable(const std::string& aName) {
  iconv_t cd = iconv_open("UTF-8", aName.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) throw Exception("Unknown code page: " + aName);
  auto table = std::make_unique<TCodePageTable>();
  table->Name = aName;
  std::memset(table->FromBmp, 0, sizeof table->FromBmp);
  std::string failure;
  for (int b = 0; b < 256 && failure.empty(); ++b) {
    char in = static_cast<char>(b);
    char out[16];
    char* inPtr = &in;
    char* outPtr = out;
    std::size_t inLeft = 1, outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    std::size_t produced = sizeof out - outLeft;
    std::uint32_t cp = 0;
    // EINVAL means iconv took the byte as the start of a longer sequence, so the encoding is
    // multi-byte.
    if (rc == static_cast<std::size_t>(-1) && errno == EINVAL) {
      failure = "not a single-byte code page: " + aName;
      break;
    }
    if (rc == static_cast<std::size_t>(-1) || produced == 0) {
      // A byte the code page leaves undefined stands for the control character
      // of the same number, so it survives a round trip.
      cp = static_cast<std::uint32_t>(b);
    } else {
      std::string text(out, produced);
      std::size_t pos = 0;
      const std::int64_t c = DecodeUtf8(text, pos);
      // One byte yielding more than one character also rejects the code page.
      if (c < 0 || pos != produced) {
        failure = "not a single-byte code page: " + aName;
        break;
      }
      cp = static_cast<std::uint32_t>(c);
    }
    // Bytes below 0x80 must decode to themselves, because the conversions copy ASCII without
    // consulting the tables.
    if (b < 0x80 && cp != static_cast<std::uint32_t>(b)) {
      failure = "code page does not keep ASCII: " + aName;
      break;
    }
    table->Utf8Length[b] = static_cast<std::uint8_t>(EncodeUtf8(cp, table->Utf8[b]));
    // Only the first byte found for a character is kept, so when two bytes decode alike,
    // converting back writes the lower one; characters beyond the BMP get no reverse entry.
    if (b >= 0x80 && cp >= 0x80 && cp < 0x10000 && table->FromBmp[cp] == 0)
      table->FromBmp[cp] = static_cast<std::uint8_t>(b);
  }
  iconv_close(cd);
  // The converter is closed before throwing, and a rejected name is never cached, so a later call
  // asks iconv again.
  if (!failure.empty()) throw Exception(failure);
  return table;
}

// Windows-1252 without gconv modules: ISO-8859-1 is its closest built-in relative.
std::unique_ptr<TCodePageTable> BuildLatin1Table() {
  // Each byte maps to the code point of the same number, which is exactly ISO-8859-1.
  auto table = std::make_unique<TCodePageTable>();
  table->Name = "ISO-8859-1";
  std::memset(table->FromBmp, 0, sizeof table->FromBmp);
  for (int b = 0; b < 256; ++b) {
    table->Utf8Length[b] = static_cast<std::uint8_t>(EncodeUtf8(static_cast<std::uint32_t>(b), table->Utf8[b]));
    if (b >= 0x80) table->FromBmp[b] = static_cast<std::uint8_t>(b);
  }
  return table;
}

std::mutex gTablesLock;
std::map<std::string, std::unique_ptr<TCodePageTable>>& Tables() {
  static std::map<std::string, std::unique_ptr<TCodePageTable>> tables;
  return tables;
}
// Null until SetAnsiCodePage or the first Current call, and never reset to null after that.
std::atomic<const TCodePageTable*> gCurrent{nullptr};

// Tables live until the process ends, so a pointer taken by a running
// conversion stays valid while another thread switches the code page.
const TCodePageTable* TableFor(const std::string& aName) {
  // Names are cached upper-cased, so "cp1251" and "CP1251" share one table. The lock is held while
  // a missing table is built, so two threads never build the same one.
  const std::string key = UpperCase(aName);
  std::lock_guard<std::mutex> lock(gTablesLock);
  auto& tables = Tables();
  auto it = tables.find(key);
  if (it == tables.end()) it = tables.emplace(key, BuildTable(key)).first;
  return it->second.get();
}

const TCodePageTable* Current() {
  const TCodePageTable* t = gCurrent.load(std::memory_order_acquire);
  if (t) return t;
  // Computed once. TableFor's lock is already released when its exception reaches the handler, so
  // locking again here does not deadlock; the built-in table sits in the same map and lives as
  // long as the others.
  static const TCodePageTable* fallback = [] {
    try {
      return TableFor(DefaultAnsiCodePage());
    } catch (const Exception&) {
      std::lock_guard<std::mutex> lock(gTablesLock);
      auto& slot = Tables()["ISO-8859-1 (BUILT-IN)"];
      if (!slot) slot = BuildLatin1Table();
      return static_cast<const TCodePageTable*>(slot.get());
    }
  }();
  const TCodePageTable* expected = nullptr;
  // Installs the fallback only if nothing was set meanwhile; a concurrent SetAnsiCodePage wins,
  // and the final load returns whichever table is in force.
  gCurrent.compare_exchange_strong(expected, fallback, std::memory_order_acq_rel);
  return gCurrent.load(std::memory_order_acquire);
}

bool OneOf(const std::string& aLanguage, std::initializer_list<const char*> aList) {
  return std::any_of(aList.begin(), aList.end(), [&](const char* l) { return aLanguage == l; });
}

}  // namespace

void SetAnsiCodePage(const std::string& aName) { gCurrent.store(TableFor(aName), std::memory_order_release); }

std::string GetAnsiCodePage() { return Current()->Name; }

// The language is the part before the first '_', '.' or '@', lower-cased; the modifier is
// everything after '@', kept as written. Example: "sr_RS@latin" gives "sr" and "latin", hence
// CP1250, while "ru_RU.UTF-8" gives "ru", hence CP1251.
std::string AnsiCodePageOfLocale(const std::string& aLocale) {
  std::string language, modifier;
  const std::size_t end = aLocale.find_first_of("_.@");
  language = aLocale.substr(0, end);
  for (char& c : language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t at = aLocale.find('@');
  if (at != std::string::npos) modifier = aLocale.substr(at + 1);

  if (language == "sr" || language == "uz" || language == "az" || language == "bs") {
    // Scripts differ by country and modifier, as in the Windows locales.
    if (modifier == "latin") return language == "sr" || language == "bs" ? "CP1250" : "CP1254";
    if (modifier == "cyrillic") return "CP1251";
    // Without a known modifier, Serbian falls to Cyrillic, Bosnian to Latin, and Uzbek and
    // Azerbaijani to CP1254.
    if (language == "sr") return "CP1251";
    if (language == "bs") return "CP1250";
    return "CP1254";
  }
  if (OneOf(language, {"ru", "uk", "be", "bg", "mk", "kk", "ky", "tt", "mn", "ba", "sah", "tg", "cv", "os"}))
    return "CP1251";
  if (OneOf(language, {"pl", "cs", "sk", "hu", "sl", "hr", "ro", "sq", "hsb", "dsb", "tk"})) return "CP1250";
  if (language == "el") return "CP1253";
  if (language == "tr") return "CP1254";
  if (OneOf(language, {"lt", "lv", "et"})) return "CP1257";
  if (OneOf(language, {"he", "iw", "yi"})) return "CP1255";
  if (OneOf(language, {"ar", "fa", "ur", "ps"})) return "CP1256";
  if (language == "vi") return "CP1258";
  // Also the answer for "C", "POSIX", an empty name and any language not listed.
  return "CP1252";
}

// The first non-empty variable decides; with all three unset or empty, the "C" locale gives
// CP1252.
std::string DefaultAnsiCodePage() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return AnsiCodePageOfLocale(value);
  }
  return AnsiCodePageOfLocale("C");
}

// Current is consulted only once a non-ASCII byte appears, so pure ASCII input never touches the
// tables.
void AppendAnsiAsUtf8(const unsigned char* aData, std::size_t aLength, std::string& aOut) {
  std::size_t i = 0;
  // ASCII runs are copied as they are; every supported code page keeps ASCII.
  while (i < aLength) {
    std::size_t run = i;
    while (run < aLength && aData[run] < 0x80) ++run;
    if (run > i) aOut.append(reinterpret_cast<const char*>(aData + i), run - i);
    if (run == aLength) return;
    i = run;
    const TCodePageTable* t = Current();
    while (i < aLength && aData[i] >= 0x80) {
      aOut.append(t->Utf8[aData[i]], t->Utf8Length[aData[i]]);
      ++i;
    }
  }
}

std::string AnsiToUtf8(const char* aData, std::size_t aLength) {
  std::string out;
  out.reserve(aLength);
  AppendAnsiAsUtf8(reinterpret_cast<const unsigned char*>(aData), aLength, out);
  return out;
}

// One table is taken for the whole call. Malformed UTF-8 yields one '?' per rejected byte because
// DecodeUtf8 advances a single byte on failure, and characters beyond U+FFFF also become '?'.
std::string Utf8ToAnsi(const std::string& aText) {
  const TCodePageTable* t = Current();
  std::string out;
  out.reserve(aText.size());
  std::size_t pos = 0;
  while (pos < aText.size()) {
    const std::int64_t cp = DecodeUtf8(aText, pos);
    if (cp >= 0 && cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else {
      const std::uint8_t b = (cp >= 0 && cp < 0x10000) ? t->FromBmp[cp] : 0;
      out.push_back(b ? static_cast<char>(b) : '?');
    }
  }
  return out;
}
