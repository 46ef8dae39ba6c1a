#include "text/conversions.h"

#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "text/text_search.h"

namespace nivra {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr const char* kUtf32 = std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE";
constexpr const char* kGb18030 = "GB18030";
constexpr const char* kUtf8 = "UTF-8";

// Characters where the C library's GB18030 table differs from the GB18030 mapping that
// Windows (code page 54936) and most other converters use. These are taken from here
// in both directions, so that every character converts to and from the same bytes as
// there, and every character (also those private-use ones the C library cannot encode)
// survives a round trip.
struct Gb18030Mapping {
    char32_t codePoint;
    std::size_t length;
    unsigned char bytes[4];
};
constexpr Gb18030Mapping kGb18030Mappings[] = {
    {0x1E3F, 4, {0x81, 0x35, 0xF4, 0x37}},
    {0x9FB4, 4, {0x82, 0x35, 0x90, 0x37}},
    {0x9FB5, 4, {0x82, 0x35, 0x90, 0x38}},
    {0x9FB6, 4, {0x82, 0x35, 0x90, 0x39}},
    {0x9FB7, 4, {0x82, 0x35, 0x91, 0x30}},
    {0x9FB8, 4, {0x82, 0x35, 0x91, 0x31}},
    {0x9FB9, 4, {0x82, 0x35, 0x91, 0x32}},
    {0x9FBA, 4, {0x82, 0x35, 0x91, 0x33}},
    {0x9FBB, 4, {0x82, 0x35, 0x91, 0x34}},
    {0xE78D, 2, {0xA6, 0xD9}},
    {0xE78E, 2, {0xA6, 0xDA}},
    {0xE78F, 2, {0xA6, 0xDB}},
    {0xE790, 2, {0xA6, 0xDC}},
    {0xE791, 2, {0xA6, 0xDD}},
    {0xE792, 2, {0xA6, 0xDE}},
    {0xE793, 2, {0xA6, 0xDF}},
    {0xE794, 2, {0xA6, 0xEC}},
    {0xE795, 2, {0xA6, 0xED}},
    {0xE796, 2, {0xA6, 0xF3}},
    {0xE7C7, 2, {0xA8, 0xBC}},
    {0xE816, 2, {0xFE, 0x51}},
    {0xE817, 2, {0xFE, 0x52}},
    {0xE818, 2, {0xFE, 0x53}},
    {0xE81E, 2, {0xFE, 0x59}},
    {0xE826, 2, {0xFE, 0x61}},
    {0xE82B, 2, {0xFE, 0x66}},
    {0xE82C, 2, {0xFE, 0x67}},
    {0xE831, 2, {0xFE, 0x6C}},
    {0xE832, 2, {0xFE, 0x6D}},
    {0xE83B, 2, {0xFE, 0x76}},
    {0xE843, 2, {0xFE, 0x7E}},
    {0xE854, 2, {0xFE, 0x90}},
    {0xE855, 2, {0xFE, 0x91}},
    {0xE864, 2, {0xFE, 0xA0}},
    {0xFE10, 4, {0x84, 0x31, 0x82, 0x36}},
    {0xFE11, 4, {0x84, 0x31, 0x82, 0x37}},
    {0xFE12, 4, {0x84, 0x31, 0x82, 0x38}},
    {0xFE13, 4, {0x84, 0x31, 0x82, 0x39}},
    {0xFE14, 4, {0x84, 0x31, 0x83, 0x30}},
    {0xFE15, 4, {0x84, 0x31, 0x83, 0x31}},
    {0xFE16, 4, {0x84, 0x31, 0x83, 0x32}},
    {0xFE17, 4, {0x84, 0x31, 0x83, 0x33}},
    {0xFE18, 4, {0x84, 0x31, 0x83, 0x34}},
    {0xFE19, 4, {0x84, 0x31, 0x83, 0x35}},
    {0x20087, 4, {0x95, 0x32, 0x90, 0x31}},
    {0x20089, 4, {0x95, 0x32, 0x90, 0x33}},
    {0x200CC, 4, {0x95, 0x32, 0x97, 0x30}},
    {0x215D7, 4, {0x95, 0x36, 0xB9, 0x37}},
    {0x2298F, 4, {0x96, 0x30, 0xBA, 0x35}},
    {0x241FE, 4, {0x96, 0x35, 0xB6, 0x30}},
};

const Gb18030Mapping* mappingForCodePoint(char32_t c) {
    if (c < 0x1E3F || (c > 0x9FBB && c < 0xE78D) || (c > 0xE864 && c < 0xFE10) ||
        (c > 0xFE19 && c < 0x20087) || c > 0x241FE) {
        return nullptr;
    }
    for (const auto& m : kGb18030Mappings) {
        if (m.codePoint == c) {
            return &m;
        }
    }
    return nullptr;
}

const Gb18030Mapping* mappingForBytes(std::string_view bytes) {
    for (const auto& m : kGb18030Mappings) {
        if (bytes.size() == m.length &&
            std::equal(bytes.begin(), bytes.end(), m.bytes, [](char a, unsigned char b) {
                return static_cast<unsigned char>(a) == b;
            })) {
            return &m;
        }
    }
    return nullptr;
}

// What the C library decodes the mapped byte sequences to: seeing one of these in its
// output means the decoding has to be redone character by character.
bool isAmbiguousDecoding(char32_t c) {
    return c == 0x1E3F || c == 0xE7C7 || (c >= 0x9FB4 && c <= 0x9FBB) ||
           (c >= 0xFE10 && c <= 0xFE19) || c == 0x20087 || c == 0x20089 || c == 0x200CC ||
           c == 0x215D7 || c == 0x2298F || c == 0x241FE;
}

// iconv descriptors are not thread-safe and costly to open: each thread keeps its own.
class IconvCache {
public:
    ~IconvCache() {
        for (auto& [key, cd] : m_open) {
            iconv_close(cd);
        }
    }
    // Reset to the initial state; nullptr when the pair is not supported.
    iconv_t get(const std::string& to, const std::string& from) {
        const std::string key = to + '\n' + from;
        auto it = m_open.find(key);
        if (it == m_open.end()) {
            iconv_t cd = iconv_open(to.c_str(), from.c_str());
            if (cd == reinterpret_cast<iconv_t>(-1)) {
                return nullptr;
            }
            it = m_open.emplace(key, cd).first;
        }
        iconv(it->second, nullptr, nullptr, nullptr, nullptr);
        return it->second;
    }

private:
    std::map<std::string, iconv_t> m_open;
};

iconv_t converter(const std::string& to, const std::string& from) {
    thread_local IconvCache cache;
    return cache.get(to, from);
}

std::string iconvName(int codePage) {
    switch (codePage) {
        case kCodePageGbk:
        case kCodePageGb18030:
            return kGb18030;
        case kCodePageUtf8:
            return kUtf8;
        default:
            return "CP" + std::to_string(codePage);
    }
}

// Decodes with iconv into code points. An invalid sequence gives U+FFFD and decoding
// goes on with the next byte; an incomplete sequence at the end gives one U+FFFD.
std::u32string decodeWith(iconv_t cd, std::string_view bytes, bool gb18030) {
    std::u32string out(bytes.size() + 1, U'\0');  // never more characters than bytes
    std::u32string result;
    result.reserve(bytes.size());
    // iconv's interface takes non-const input pointers; it does not write through them.
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* outPtr = reinterpret_cast<char*>(out.data());
        std::size_t outLeft = out.size() * sizeof(char32_t);
        const char* before = in;
        const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        const int error = rc == static_cast<std::size_t>(-1) ? errno : 0;
        const std::size_t produced = out.size() - outLeft / sizeof(char32_t);
        const std::size_t first = result.size();
        result.append(out.data(), produced);
        if (gb18030 && std::any_of(result.begin() + static_cast<std::ptrdiff_t>(first),
                                   result.end(), isAmbiguousDecoding)) {
            // Every character of a converted run is valid, so stepping over the bytes
            // character by character pairs each with its code point.
            const std::string_view run(before, static_cast<std::size_t>(in - before));
            std::size_t pos = 0;
            for (std::size_t i = first; i < result.size() && pos < run.size(); ++i) {
                const std::size_t length = characterLength(run, pos);
                if (isAmbiguousDecoding(result[i])) {
                    if (const auto* m = mappingForBytes(run.substr(pos, length))) {
                        result[i] = m->codePoint;
                    }
                }
                pos += length;
            }
        }
        if (error == EILSEQ || error == EINVAL) {
            const std::string_view rest(in, inLeft);
            std::size_t length = error == EINVAL ? inLeft : 1;
            char32_t c = kReplacementCharacter;
            // Sequences the C library does not decode but Windows does.
            for (std::size_t n : {std::size_t{4}, std::size_t{2}}) {
                const Gb18030Mapping* m = nullptr;
                if (gb18030 && rest.size() >= n && (m = mappingForBytes(rest.substr(0, n)))) {
                    c = m->codePoint;
                    length = n;
                    break;
                }
            }
            result.push_back(c);
            in += length;
            inLeft -= length;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        } else if (error != 0) {
            break;
        }
    }
    return result;
}

std::u32string decodeGb18030(std::string_view bytes) {
    iconv_t cd = converter(kUtf32, kGb18030);
    return cd == nullptr ? std::u32string() : decodeWith(cd, bytes, true);
}

bool decodeToCodePoints(std::string_view text, int codePage, std::u32string& out) {
    const std::string name = iconvName(codePage);
    if (name == kGb18030) {
        out = decodeGb18030(text);
        return true;
    }
    iconv_t cd = converter(kUtf32, name);
    if (cd == nullptr) {
        return false;
    }
    out = decodeWith(cd, text, false);
    return true;
}

// Encodes code points with iconv; a character it refuses becomes "?".
void encodeWith(iconv_t cd, std::u32string_view codePoints, std::string& out) {
    std::string buffer(codePoints.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(reinterpret_cast<const char*>(codePoints.data()));
    std::size_t inLeft = codePoints.size() * sizeof(char32_t);
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        std::size_t outLeft = buffer.size();
        const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        const int error = rc == static_cast<std::size_t>(-1) ? errno : 0;
        out.append(buffer.data(), buffer.size() - outLeft);
        if (error == EILSEQ || error == EINVAL) {
            out.push_back('?');
            const std::size_t skip = std::min(inLeft, sizeof(char32_t));
            in += skip;
            inLeft -= skip;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        } else if (error != 0 && error != E2BIG) {
            break;
        }
    }
    // Flush any shift state.
    char* outPtr = buffer.data();
    std::size_t outLeft = buffer.size();
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer.data(), buffer.size() - outLeft);
}

bool encodeCodePoints(std::u32string_view codePoints, int codePage, std::string& out) {
    const std::string name = iconvName(codePage);
    iconv_t cd = converter(name, kUtf32);
    if (cd == nullptr) {
        return false;
    }
    out.reserve(codePoints.size() * 2);
    if (name != kGb18030) {
        encodeWith(cd, codePoints, out);
        return true;
    }
    // Runs without a mapped character go to iconv whole.
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < codePoints.size(); ++i) {
        if (const auto* m = mappingForCodePoint(codePoints[i])) {
            encodeWith(cd, codePoints.substr(runStart, i - runStart), out);
            out.append(reinterpret_cast<const char*>(m->bytes), m->length);
            runStart = i + 1;
        }
    }
    encodeWith(cd, codePoints.substr(runStart), out);
    return true;
}

std::u32string fromUtf16(std::u16string_view wide) {
    std::u32string result;
    result.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const char16_t unit = wide[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF) {
            result.push_back(0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                             (static_cast<char32_t>(wide[i + 1]) - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            result.push_back(kReplacementCharacter);
        } else {
            result.push_back(unit);
        }
    }
    return result;
}

std::u16string toUtf16(std::u32string_view codePoints) {
    std::u16string result;
    result.reserve(codePoints.size());
    for (char32_t c : codePoints) {
        if (c >= 0x10000) {
            c -= 0x10000;
            result.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            result.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            result.push_back(static_cast<char16_t>(c));
        }
    }
    return result;
}

std::string convert(std::string_view text, int fromCodePage, int toCodePage) {
    std::u32string codePoints;
    std::string result;
    if (!decodeToCodePoints(text, fromCodePage, codePoints) ||
        !encodeCodePoints(codePoints, toCodePage, result)) {
        return {};
    }
    return result;
}

}  // namespace

std::u16string toWide(std::string_view text, int codePage) {
    std::u32string codePoints;
    if (!decodeToCodePoints(text, codePage, codePoints)) {
        return {};
    }
    return toUtf16(codePoints);
}

std::string fromWide(std::u16string_view wide, int codePage) {
    std::string result;
    if (!encodeCodePoints(fromUtf16(wide), codePage, result)) {
        return {};
    }
    return result;
}

std::string utf8ToGbk(std::string_view utf8) {
    return convert(utf8, kCodePageUtf8, kCodePageGbk);
}

std::string gbkToUtf8(std::string_view gbk) {
    return convert(gbk, kCodePageGbk, kCodePageUtf8);
}

std::string wideToGbk(const char16_t* wide, int codePage) {
    if (wide == nullptr) {
        return {};
    }
    return fromWide(std::u16string_view(wide), codePage);
}

std::string wideToGbk(std::u16string_view wide, int codePage) {
    return fromWide(wide, codePage);
}

}  // namespace nivra
