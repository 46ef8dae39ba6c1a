#include "text/conversions.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>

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
// survives a round trip. Sorted by code point.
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
constexpr std::size_t kMappingCount = std::size(kGb18030Mappings);

static_assert(std::is_sorted(std::begin(kGb18030Mappings), std::end(kGb18030Mappings),
                             [](const Gb18030Mapping& a, const Gb18030Mapping& b) {
                                 return a.codePoint < b.codePoint;
                             }));

const Gb18030Mapping* mappingForCodePoint(char32_t c) {
    const auto* end = std::end(kGb18030Mappings);
    const auto* it = std::lower_bound(
        std::begin(kGb18030Mappings), end, c,
        [](const Gb18030Mapping& m, char32_t value) { return m.codePoint < value; });
    return it != end && it->codePoint == c ? it : nullptr;
}

// A byte sequence of up to four bytes as one number that orders by length, then bytes.
constexpr std::uint64_t byteKey(const unsigned char* bytes, std::size_t length) {
    std::uint64_t key = length;
    for (std::size_t i = 0; i < length; ++i) {
        key = (key << 8) | bytes[i];
    }
    return key;
}

// The mappings ordered by their bytes, for looking up what a byte sequence stands for.
constexpr std::array<std::uint16_t, kMappingCount> kMappingsByBytes = [] {
    std::array<std::uint16_t, kMappingCount> order{};
    for (std::size_t i = 0; i < kMappingCount; ++i) {
        order[i] = static_cast<std::uint16_t>(i);
    }
    std::sort(order.begin(), order.end(), [](std::uint16_t a, std::uint16_t b) {
        return byteKey(kGb18030Mappings[a].bytes, kGb18030Mappings[a].length) <
               byteKey(kGb18030Mappings[b].bytes, kGb18030Mappings[b].length);
    });
    return order;
}();

const Gb18030Mapping* mappingForBytes(std::string_view bytes) {
    if (bytes.size() != 2 && bytes.size() != 4) {
        return nullptr;
    }
    const std::uint64_t key =
        byteKey(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    const auto* it = std::lower_bound(kMappingsByBytes.begin(), kMappingsByBytes.end(), key,
                                      [](std::uint16_t i, std::uint64_t k) {
                                          return byteKey(kGb18030Mappings[i].bytes,
                                                         kGb18030Mappings[i].length) < k;
                                      });
    if (it == kMappingsByBytes.end()) {
        return nullptr;
    }
    const Gb18030Mapping& m = kGb18030Mappings[*it];
    return byteKey(m.bytes, m.length) == key ? &m : nullptr;
}

// What the C library decodes the mapped byte sequences to: seeing one of these in its
// output means the mapping decides instead.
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

// Decodes one character at the start of bytes with iconv, the way a whole text is
// decoded: an invalid sequence gives U+FFFD and decoding goes on with the next byte; an
// incomplete sequence at the end gives one U+FFFD for the rest. Returns the number of
// bytes used, or 0 when iconv gives up (the text ends there).
std::size_t decodeOneWith(iconv_t cd, std::string_view bytes, bool gb18030, char32_t& c) {
    char32_t out = 0;
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* outPtr = reinterpret_cast<char*>(&out);
    std::size_t outLeft = sizeof out;
    const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    const int error = rc == static_cast<std::size_t>(-1) ? errno : 0;
    const std::size_t used = bytes.size() - inLeft;
    if (outLeft == 0) {
        c = out;
        if (gb18030 && isAmbiguousDecoding(c)) {
            if (const auto* m = mappingForBytes(bytes.substr(0, used))) {
                c = m->codePoint;
            }
        }
        return used;
    }
    if (error != EILSEQ && error != EINVAL) {
        return 0;
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    c = kReplacementCharacter;
    // Sequences the C library does not decode but Windows does.
    if (gb18030) {
        for (std::size_t n : {std::size_t{4}, std::size_t{2}}) {
            if (bytes.size() >= n) {
                if (const auto* m = mappingForBytes(bytes.substr(0, n))) {
                    c = m->codePoint;
                    return n;
                }
            }
        }
    }
    return error == EINVAL ? bytes.size() : 1;
}

// Decodes with iconv into code points (for code pages without their own decoder). An
// invalid sequence gives U+FFFD and decoding goes on with the next byte; an incomplete
// sequence at the end gives one U+FFFD.
std::u32string decodeWith(iconv_t cd, std::string_view bytes) {
    std::u32string out(bytes.size() + 1, U'\0');  // never more characters than bytes
    std::u32string result;
    result.reserve(bytes.size());
    // iconv's interface takes non-const input pointers; it does not write through them.
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* outPtr = reinterpret_cast<char*>(out.data());
        std::size_t outLeft = out.size() * sizeof(char32_t);
        const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        const int error = rc == static_cast<std::size_t>(-1) ? errno : 0;
        result.append(out.data(), out.size() - outLeft / sizeof(char32_t));
        if (error == EILSEQ || error == EINVAL) {
            const std::size_t length = error == EINVAL ? inLeft : 1;
            result.push_back(kReplacementCharacter);
            in += length;
            inLeft -= length;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        } else if (error != 0) {
            break;
        }
    }
    return result;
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

// ---------------------------------------------------------------------------------------
// Tables for GB18030, built once from the C library's converter with the mappings above
// applied, so that they give exactly what converting character by character gives.

constexpr std::size_t kTrailCount = 0xFF - 0x40;  // two-byte trail bytes 40..FE
constexpr std::size_t kTwoByteCount = 126 * kTrailCount;
constexpr std::size_t kFourByteBmpCount = 4 * 10 * 126 * 10;  // leads 81..84
constexpr std::uint32_t kSupplementaryStart = 189000;         // linear index of 90 30 81 30

bool isGbLead(unsigned char b) {
    return b >= 0x81 && b <= 0xFE;
}
bool isDigitByte(unsigned char b) {
    return b >= 0x30 && b <= 0x39;
}

// Index of a four-byte sequence counted from 81 30 81 30.
std::uint32_t fourByteIndex(const unsigned char* b) {
    return ((static_cast<std::uint32_t>(b[0] - 0x81) * 10 + (b[1] - 0x30)) * 126 + (b[2] - 0x81)) *
               10 +
           (b[3] - 0x30);
}

// Bytes packed first byte lowest; their count follows from the bytes themselves (an ASCII
// first byte stands alone, a digit second byte starts a four-byte sequence).
std::uint32_t packBytes(const unsigned char* b, std::size_t length) {
    std::uint32_t packed = 0;
    for (std::size_t i = 0; i < length; ++i) {
        packed |= static_cast<std::uint32_t>(b[i]) << (8 * i);
    }
    return packed;
}

std::size_t packedLength(std::uint32_t packed) {
    if ((packed & 0xFF) < 0x80) {
        return 1;
    }
    return isDigitByte(static_cast<unsigned char>(packed >> 8)) ? 4 : 2;
}

struct Gb18030Tables {
    // GB18030 bytes of each BMP code point.
    std::array<std::uint32_t, 0x10000> encode{};
    // Code point of each two-byte and BMP four-byte sequence; 0 where the sequence is not
    // the bytes of any character (decoding falls back to the converter there).
    std::array<char16_t, kTwoByteCount> decodeTwo{};
    std::array<char16_t, kFourByteBmpCount> decodeFour{};

    Gb18030Tables() {
        iconv_t cd = iconv_open(kGb18030, kUtf32);
        for (char32_t c = 0; c < 0x10000; ++c) {
            encode[c] = encodeOne(cd, c);
        }
        if (cd != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(cd);
        }
        for (char32_t c = 0x80; c < 0x10000; ++c) {
            unsigned char b[4];
            const std::uint32_t packed = encode[c];
            const std::size_t length = packedLength(packed);
            for (std::size_t i = 0; i < 4; ++i) {
                b[i] = static_cast<unsigned char>(packed >> (8 * i));
            }
            if (length == 2) {
                decodeTwo[static_cast<std::size_t>(b[0] - 0x81) * kTrailCount + (b[1] - 0x40)] =
                    static_cast<char16_t>(c);
            } else if (length == 4 && b[0] <= 0x84) {
                decodeFour[fourByteIndex(b)] = static_cast<char16_t>(c);
            }
        }
    }

    static std::uint32_t encodeOne(iconv_t cd, char32_t c) {
        if (const auto* m = mappingForCodePoint(c)) {
            return packBytes(m->bytes, m->length);
        }
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            return '?';
        }
        unsigned char out[16];
        char* in = reinterpret_cast<char*>(&c);
        std::size_t inLeft = sizeof c;
        char* outPtr = reinterpret_cast<char*>(out);
        std::size_t outLeft = sizeof out;
        const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        const std::size_t length = sizeof out - outLeft;
        if (rc == static_cast<std::size_t>(-1) || inLeft != 0 ||
            (length != 1 && length != 2 && length != 4)) {
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            return '?';
        }
        return packBytes(out, length);
    }
};

const Gb18030Tables& gb18030Tables() {
    static const auto tables = std::make_unique<const Gb18030Tables>();
    return *tables;
}

// ---------------------------------------------------------------------------------------
// Output buffers written through a pointer, grown as needed.

template <typename Char>
class Writer {
public:
    explicit Writer(std::size_t expected) : m_text(expected + 16, Char{}) {}

    // Room for at least n more units; returns where to write them.
    Char* room(std::size_t n) {
        if (m_text.size() - m_used < n) {
            m_text.resize(std::max(m_text.size() * 2, m_used + n));
        }
        return m_text.data() + m_used;
    }
    void advance(std::size_t n) { m_used += n; }
    void put(Char c) {
        *room(1) = c;
        ++m_used;
    }
    std::basic_string<Char> finish() {
        m_text.resize(m_used);
        return std::move(m_text);
    }

private:
    std::basic_string<Char> m_text;
    std::size_t m_used = 0;
};

// Length of the run of bytes below 0x80 at the start of bytes.
std::size_t asciiRun(const unsigned char* bytes, std::size_t size) {
    std::size_t i = 0;
    while (i + 8 <= size) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        const std::uint64_t high = word & 0x8080808080808080ULL;
        if (high != 0) {
            if constexpr (std::endian::native == std::endian::little) {
                return i + static_cast<std::size_t>(std::countr_zero(high)) / 8;
            } else {
                return i + static_cast<std::size_t>(std::countl_zero(high)) / 8;
            }
        }
        i += 8;
    }
    while (i < size && bytes[i] < 0x80) {
        ++i;
    }
    return i;
}

// Sinks take what a decoder reads: runs of ASCII bytes and single code points.
class Utf8Sink {
public:
    explicit Utf8Sink(std::size_t inputSize) : m_out(inputSize + inputSize / 2) {}
    void ascii(const unsigned char* bytes, std::size_t n) {
        std::memcpy(m_out.room(n), bytes, n);
        m_out.advance(n);
    }
    void codePoint(char32_t c) {
        char* p = m_out.room(4);
        std::size_t n = 0;
        if (c < 0x80) {
            p[n++] = static_cast<char>(c);
        } else if (c < 0x800) {
            p[n++] = static_cast<char>(0xC0 | (c >> 6));
            p[n++] = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            if (c >= 0xD800 && c <= 0xDFFF) {
                p[n++] = '?';  // not a character: the converter refuses it
            } else {
                p[n++] = static_cast<char>(0xE0 | (c >> 12));
                p[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                p[n++] = static_cast<char>(0x80 | (c & 0x3F));
            }
        } else if (c <= 0x10FFFF) {
            p[n++] = static_cast<char>(0xF0 | (c >> 18));
            p[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            p[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            p[n++] = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            p[n++] = '?';
        }
        m_out.advance(n);
    }
    std::string finish() { return m_out.finish(); }

private:
    Writer<char> m_out;
};

class Gb18030Sink {
public:
    explicit Gb18030Sink(std::size_t inputSize)
        : m_tables(gb18030Tables()), m_out(inputSize + inputSize / 4) {}
    void ascii(const unsigned char* bytes, std::size_t n) {
        std::memcpy(m_out.room(n), bytes, n);
        m_out.advance(n);
    }
    void codePoint(char32_t c) {
        char* p = m_out.room(4);
        if (c < 0x10000) {
            const std::uint32_t packed = m_tables.encode[c];
            const std::size_t n = packedLength(packed);
            std::memcpy(p, &packed, 4);  // little-endian: first byte first
            if constexpr (std::endian::native != std::endian::little) {
                for (std::size_t i = 0; i < 4; ++i) {
                    p[i] = static_cast<char>(packed >> (8 * i));
                }
            }
            m_out.advance(n);
        } else if (c <= 0x10FFFF) {
            if (const auto* m = mappingForCodePoint(c)) {
                std::memcpy(p, m->bytes, m->length);
                m_out.advance(m->length);
                return;
            }
            // Outside the BMP the four-byte sequences count up from 90 30 81 30.
            std::uint32_t index = c - 0x10000;
            p[3] = static_cast<char>(0x30 + index % 10);
            index /= 10;
            p[2] = static_cast<char>(0x81 + index % 126);
            index /= 126;
            p[1] = static_cast<char>(0x30 + index % 10);
            p[0] = static_cast<char>(0x90 + index / 10);
            m_out.advance(4);
        } else {
            p[0] = '?';
            m_out.advance(1);
        }
    }
    std::string finish() { return m_out.finish(); }

private:
    const Gb18030Tables& m_tables;
    Writer<char> m_out;
};

class Utf16Sink {
public:
    // Neither decoder gives more UTF-16 units than it reads bytes.
    explicit Utf16Sink(std::size_t inputSize) : m_out(inputSize) {}
    void ascii(const unsigned char* bytes, std::size_t n) {
        char16_t* p = m_out.room(n);
        for (std::size_t i = 0; i < n; ++i) {
            p[i] = bytes[i];
        }
        m_out.advance(n);
    }
    void codePoint(char32_t c) {
        if (c >= 0x10000) {
            c -= 0x10000;
            m_out.put(static_cast<char16_t>(0xD800 + (c >> 10)));
            m_out.put(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            m_out.put(static_cast<char16_t>(c));
        }
    }
    std::u16string finish() { return m_out.finish(); }

private:
    Writer<char16_t> m_out;
};

// Decodes what the tables do not know one character at a time with the converter,
// opened on first need.
class FallbackDecoder {
public:
    FallbackDecoder(const char* from, bool gb18030) : m_from(from), m_gb18030(gb18030) {}
    // Returns the bytes used, 0 when decoding has to stop.
    std::size_t decode(std::string_view rest, char32_t& c) {
        if (m_cd == nullptr) {
            m_cd = converter(kUtf32, m_from);
            if (m_cd == nullptr) {
                return 0;
            }
        }
        return decodeOneWith(m_cd, rest, m_gb18030, c);
    }

private:
    const char* m_from;
    bool m_gb18030;
    iconv_t m_cd = nullptr;
};

bool isContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// Length of the maximal ill-formed subpart at the start of bytes (at least 1): the lead byte
// and the continuation bytes after it that could still begin a well-formed sequence. Each
// such subpart becomes one U+FFFD, as the WHATWG decoder (and Unicode's recommended
// practice) has it: "E4 B8" at the end and "E4 B8 61" both give one U+FFFD, the latter then "a".
std::size_t illFormedLength(const unsigned char* bytes, std::size_t left) {
    const unsigned char b0 = bytes[0];
    std::size_t needed = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        needed = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        needed = 2;
        low = b0 == 0xE0 ? 0xA0 : 0x80;
        high = b0 == 0xED ? 0x9F : 0xBF;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        needed = 3;
        low = b0 == 0xF0 ? 0x90 : 0x80;
        high = b0 == 0xF4 ? 0x8F : 0xBF;
    }
    std::size_t length = 1;
    while (length <= needed && length < left) {
        const unsigned char b = bytes[length];
        const bool fits = length == 1 ? b >= low && b <= high : isContinuation(b);
        if (!fits) {
            break;
        }
        ++length;
    }
    return length;
}

// Decodes UTF-8. Well-formed sequences are decoded here; every maximal ill-formed subpart
// gives one U+FFFD.
template <typename Sink>
void decodeUtf8(std::string_view text, Sink& sink) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t pos = 0;
    while (pos < size) {
        const std::size_t run = asciiRun(bytes + pos, size - pos);
        if (run > 0) {
            sink.ascii(bytes + pos, run);
            pos += run;
            if (pos == size) {
                break;
            }
        }
        const unsigned char b0 = bytes[pos];
        const std::size_t left = size - pos;
        if (b0 >= 0xC2 && b0 <= 0xDF && left >= 2 && isContinuation(bytes[pos + 1])) {
            sink.codePoint((static_cast<char32_t>(b0 & 0x1F) << 6) | (bytes[pos + 1] & 0x3F));
            pos += 2;
            continue;
        }
        if (b0 >= 0xE0 && b0 <= 0xEF && left >= 3) {
            const unsigned char b1 = bytes[pos + 1];
            const unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80;
            const unsigned char high = b0 == 0xED ? 0x9F : 0xBF;
            if (b1 >= low && b1 <= high && isContinuation(bytes[pos + 2])) {
                sink.codePoint((static_cast<char32_t>(b0 & 0x0F) << 12) |
                               (static_cast<char32_t>(b1 & 0x3F) << 6) | (bytes[pos + 2] & 0x3F));
                pos += 3;
                continue;
            }
        }
        if (b0 >= 0xF0 && b0 <= 0xF4 && left >= 4) {
            const unsigned char b1 = bytes[pos + 1];
            const unsigned char low = b0 == 0xF0 ? 0x90 : 0x80;
            const unsigned char high = b0 == 0xF4 ? 0x8F : 0xBF;
            if (b1 >= low && b1 <= high && isContinuation(bytes[pos + 2]) &&
                isContinuation(bytes[pos + 3])) {
                sink.codePoint((static_cast<char32_t>(b0 & 0x07) << 18) |
                               (static_cast<char32_t>(b1 & 0x3F) << 12) |
                               (static_cast<char32_t>(bytes[pos + 2] & 0x3F) << 6) |
                               (bytes[pos + 3] & 0x3F));
                pos += 4;
                continue;
            }
        }
        sink.codePoint(kReplacementCharacter);
        pos += illFormedLength(bytes + pos, left);
    }
}

// Decodes GB18030 (and so GBK) with the tables; what they do not know goes to the
// converter.
template <typename Sink>
void decodeGb18030(std::string_view text, Sink& sink) {
    const Gb18030Tables& tables = gb18030Tables();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    FallbackDecoder fallback(kGb18030, true);
    std::size_t pos = 0;
    while (pos < size) {
        const std::size_t run = asciiRun(bytes + pos, size - pos);
        if (run > 0) {
            sink.ascii(bytes + pos, run);
            pos += run;
            if (pos == size) {
                break;
            }
        }
        const unsigned char b0 = bytes[pos];
        const std::size_t left = size - pos;
        if (isGbLead(b0) && left >= 2) {
            const unsigned char b1 = bytes[pos + 1];
            if (b1 >= 0x40 && b1 <= 0xFE) {
                const char16_t c =
                    tables
                        .decodeTwo[static_cast<std::size_t>(b0 - 0x81) * kTrailCount + (b1 - 0x40)];
                if (c != 0) {
                    sink.codePoint(c);
                    pos += 2;
                    continue;
                }
            } else if (isDigitByte(b1) && left >= 4 && isGbLead(bytes[pos + 2]) &&
                       isDigitByte(bytes[pos + 3])) {
                if (b0 <= 0x84) {
                    const char16_t c = tables.decodeFour[fourByteIndex(bytes + pos)];
                    if (c != 0) {
                        sink.codePoint(c);
                        pos += 4;
                        continue;
                    }
                } else if (b0 >= 0x90) {
                    const std::uint32_t c =
                        0x10000 + fourByteIndex(bytes + pos) - kSupplementaryStart;
                    if (c <= 0x10FFFF) {
                        sink.codePoint(c);
                        pos += 4;
                        continue;
                    }
                }
            }
        }
        char32_t c = 0;
        const std::size_t used = fallback.decode(text.substr(pos), c);
        if (used == 0) {
            return;
        }
        sink.codePoint(c);
        pos += used;
    }
}

// Reads UTF-16 into the sink; an unpaired surrogate becomes U+FFFD.
template <typename Sink>
void decodeUtf16(std::u16string_view wide, Sink& sink) {
    std::size_t i = 0;
    const std::size_t size = wide.size();
    unsigned char run[256];
    while (i < size) {
        std::size_t n = 0;
        while (i < size && n < sizeof run && wide[i] < 0x80) {
            run[n++] = static_cast<unsigned char>(wide[i++]);
        }
        if (n > 0) {
            sink.ascii(run, n);
            continue;
        }
        const char16_t unit = wide[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < size && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF) {
            sink.codePoint(0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                           (static_cast<char32_t>(wide[i + 1]) - 0xDC00));
            i += 2;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            sink.codePoint(kReplacementCharacter);
            ++i;
        } else {
            sink.codePoint(unit);
            ++i;
        }
    }
}

bool hasOwnCodec(int codePage) {
    return codePage == kCodePageGbk || codePage == kCodePageGb18030 || codePage == kCodePageUtf8;
}

template <typename Sink>
void decodeInto(std::string_view text, int codePage, Sink& sink) {
    if (codePage == kCodePageUtf8) {
        decodeUtf8(text, sink);
    } else {
        decodeGb18030(text, sink);
    }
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

}  // namespace

std::u16string toWide(std::string_view text, int codePage) {
    if (hasOwnCodec(codePage)) {
        Utf16Sink sink(text.size());
        decodeInto(text, codePage, sink);
        return sink.finish();
    }
    iconv_t cd = converter(kUtf32, iconvName(codePage));
    if (cd == nullptr) {
        return {};
    }
    Utf16Sink sink(text.size());
    for (char32_t c : decodeWith(cd, text)) {
        sink.codePoint(c);
    }
    return sink.finish();
}

std::string fromWide(std::u16string_view wide, int codePage) {
    if (codePage == kCodePageUtf8) {
        Utf8Sink sink(wide.size());
        decodeUtf16(wide, sink);
        return sink.finish();
    }
    if (hasOwnCodec(codePage)) {
        Gb18030Sink sink(wide.size());
        decodeUtf16(wide, sink);
        return sink.finish();
    }
    iconv_t cd = converter(iconvName(codePage), kUtf32);
    if (cd == nullptr) {
        return {};
    }
    std::string result;
    result.reserve(wide.size());
    encodeWith(cd, fromUtf16(wide), result);
    return result;
}

std::string utf8ToGbk(std::string_view utf8) {
    Gb18030Sink sink(utf8.size());
    decodeUtf8(utf8, sink);
    return sink.finish();
}

std::string gbkToUtf8(std::string_view gbk) {
    Utf8Sink sink(gbk.size());
    decodeGb18030(gbk, sink);
    return sink.finish();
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

namespace {

// One whole conversion with a fresh descriptor; false when it cannot be done.
bool convertExactly(const char* to, const char* from, std::string_view in, std::string& out) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    std::string input(in);
    out.assign(in.size() * 4 + 16, '\0');
    char* inPtr = input.data();
    std::size_t inLeft = input.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    const bool done =
        iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) &&
        inLeft == 0;
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return done;
}

}  // namespace

bool converterWorks(const char* encoding) {
    // "中文😀" in UTF-8 and in GB18030.
    static constexpr std::string_view kUtf8Sample = "\xE4\xB8\xAD\xE6\x96\x87\xF0\x9F\x98\x80";
    static constexpr std::string_view kGb18030Sample = "\xD6\xD0\xCE\xC4\x94\x39\xFC\x36";
    std::string encoded;
    std::string decoded;
    return convertExactly(encoding, kUtf8, kUtf8Sample, encoded) && encoded == kGb18030Sample &&
           convertExactly(kUtf8, encoding, encoded, decoded) && decoded == kUtf8Sample;
}

bool programTextConverterWorks() {
    return converterWorks(kGb18030);
}

}  // namespace nivra
