#pragma once
#include <cstddef>
#include <string>

// Text on the wire is 8-bit text in one single-byte ANSI code page ("CP1251"...);
// in memory it is UTF-8. The code page is process-wide: by default the one that
// Windows would pick for the locale of the environment (LC_ALL, LC_CTYPE, LANG).
// Conversion never fails: a character the code page cannot hold becomes '?'.

// Chooses the code page by its iconv name ("CP1251", "WINDOWS-1250", ...).
// Raises Exception for a name iconv does not know or a multi-byte encoding.
void SetAnsiCodePage(const std::string& aName);

// The code page in force, as given to SetAnsiCodePage or derived from the locale.
std::string GetAnsiCodePage();

// The code page Windows uses for a locale name such as "ru_RU.UTF-8" or "pl_PL":
// Cyrillic languages CP1251, Central European CP1250, Greek CP1253, Turkish
// CP1254, Baltic CP1257, Hebrew CP1255, Arabic CP1256, Vietnamese CP1258,
// otherwise CP1252.
std::string AnsiCodePageOfLocale(const std::string& aLocale);

// The code page of the environment's locale (see above).
std::string DefaultAnsiCodePage();

// Conversions with the code page in force.
std::string AnsiToUtf8(const char* aData, std::size_t aLength);
std::string Utf8ToAnsi(const std::string& aText);

// Appends the UTF-8 form of aLength 8-bit bytes to aOut (the decoder's fast path).
void AppendAnsiAsUtf8(const unsigned char* aData, std::size_t aLength, std::string& aOut);
