#pragma once

// Conversions between program text and the encodings met at the program's edges.
//
// Program text is std::string holding GBK bytes. Conversions into program text encode
// with GB18030, the superset of GBK: every character GBK holds gets exactly its GBK
// bytes, and a character outside GBK (an emoji, a rare ideograph) gets its four-byte
// GB18030 sequence instead of being lost. So gbkToUtf8(utf8ToGbk(x)) == x for every
// valid UTF-8 text x. A byte sequence that is not valid in the source encoding becomes
// U+FFFD (in program text: its GB18030 bytes 84 31 A4 37); the rest of the text is kept.
//
// All routines are pure and may run on any thread.

#include <string>
#include <string_view>

namespace nivra {

// Code page numbers as the program names them.
inline constexpr int kCodePageGbk = 936;  // program text: GBK, extended to GB18030
inline constexpr int kCodePageGb18030 = 54936;
inline constexpr int kCodePageUtf8 = 65001;
inline constexpr int kCodePageAnsi = kCodePageGbk;  // the system code page of the program

// Converts text in the given code page to UTF-16. 936 and 54936 read GB18030 (and so
// every GBK text); other numbers n read the iconv encoding "CPn". An unknown code page
// gives "".
std::u16string toWide(std::string_view text, int codePage = kCodePageUtf8);

// Converts UTF-16 to text in the given code page. An unpaired surrogate becomes U+FFFD.
// A character the code page cannot hold becomes "?" (never for 936, 54936 or 65001).
std::string fromWide(std::u16string_view wide, int codePage = kCodePageAnsi);

std::string utf8ToGbk(std::string_view utf8);
std::string gbkToUtf8(std::string_view gbk);

// True when the C library converts between UTF-8 and the named encoding in both directions
// and gives GB18030's bytes for a sample of Chinese and an emoji. A C library built without
// the GB18030 converter fails this for "GB18030", and then every conversion into program text
// would turn Chinese into "?": the program checks it at start and refuses to run without it.
bool converterWorks(const char* encoding);
bool programTextConverterWorks();

// A null string gives "".
std::string wideToGbk(const char16_t* wide, int codePage = kCodePageGbk);
std::string wideToGbk(std::u16string_view wide, int codePage = kCodePageGbk);

}  // namespace nivra
