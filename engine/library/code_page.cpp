/*
 * Converts text between 8-bit ANSI code pages, UTF-16 and UTF-8 through ICU, and holds the
 * process-wide choice of code page. Find builds a page once, under a lock: Build first learns what
 * each byte stands for and then derives the case tables from that. After that a page is only read,
 * and the conversions run on ICU converters cached per thread, so one page can serve several
 * threads. ProcessCodePage and SetProcessCodePage share an atomic pointer to a page that Find
 * owns.
 */
#include "engine/library/code_page.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace norvik {
namespace {

constexpr uint16_t kDefaultProcessCodePage = 1256;

struct TConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using TConverterPtr = std::unique_ptr<UConverter, TConverterCloser>;

// Returns null when ICU cannot open the name. Characters that cannot be encoded come out as a
// single '?', which keeps to one byte per character in the single-byte pages.
TConverterPtr OpenConverter(const std::string& name, bool withFallback) {
  UErrorCode status = U_ZERO_ERROR;
  TConverterPtr converter(ucnv_open(name.c_str(), &status));
  if (U_FAILURE(status)) return nullptr;
  ucnv_setFallback(converter.get(), withFallback);
  status = U_ZERO_ERROR;
  ucnv_setSubstChars(converter.get(), "?", 1, &status);
  return converter;
}

// The calling thread's converter for a code page (ICU converters are not shareable).
UConverter* ThreadConverter(uint16_t number, const std::string& name, bool withFallback) {
  thread_local std::unordered_map<uint32_t, TConverterPtr> converters;
  // The key holds the fallback flag in its lowest bit: 1256 gives 2513 with fallbacks and 2512
  // without. The two settings thus have converters of their own, and neither caller disturbs the
  // other's.
  TConverterPtr& slot = converters[(uint32_t{number} << 1) | (withFallback ? 1 : 0)];
  if (!slot) slot = OpenConverter(name, withFallback);
  return slot.get();
}

std::string Utf16ToUtf8(std::u16string_view text) {
  // Three bytes per UTF-16 unit always suffice: a single unit needs at most three, and a surrogate
  // pair needs four for its two units.
  std::string out(text.size() * 3, '\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length,
                     reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                     0xFFFD, nullptr, &status);
  // A result that fills the buffer exactly ends in a "not terminated" warning, which U_SUCCESS
  // accepts. A failed conversion gives an empty string.
  out.resize(U_SUCCESS(status) ? length : 0);
  return out;
}

bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<uint8_t>(c) >= 0x80) return false;
  }
  return true;
}

// Null until the process code page is first asked for or set. It does not own the page; the map in
// Find does, and nothing is erased from that map.
std::atomic<const TCodePage*> gProcessCodePage{nullptr};

}  // namespace

TCodePage::TCodePage(uint16_t number)
    : FNumber(number), FConverterName("windows-" + std::to_string(number)) {}

const TCodePage* TCodePage::Find(uint16_t number) {
  static std::mutex section;
  // A null entry records a number whose Build failed, so the failure is remembered and not tried
  // again.
  static std::map<uint16_t, std::unique_ptr<TCodePage>> pages;
  std::lock_guard<std::mutex> guard(section);
  auto it = pages.find(number);
  if (it == pages.end()) {
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<TCodePage> page(new TCodePage(number));
    if (!page->Build()) page.reset();
    it = pages.emplace(number, std::move(page)).first;
  }
  return it->second.get();
}

bool TCodePage::Build() {
  TConverterPtr converter = OpenConverter(FConverterName, false);
  if (!converter) return false;
  FMultiByte = ucnv_getMaxCharSize(converter.get()) > 1;
  // ICU reports lead bytes for multi-byte converters only; for a single-byte page FLeadByte stays
  // false throughout.
  if (FMultiByte) {
    UBool starters[256];
    UErrorCode status = U_ZERO_ERROR;
    ucnv_getStarters(converter.get(), starters, &status);
    if (U_FAILURE(status)) return false;
    for (int b = 0; b < 256; ++b) FLeadByte[b] = starters[b];
  }
  for (int b = 0; b < 256; ++b) {
    // A lead byte is no character by itself, so its entry stays 0.
    if (FLeadByte[b]) continue;
    const char byte = static_cast<char>(b);
    UChar out[4];
    UErrorCode status = U_ZERO_ERROR;
    ucnv_reset(converter.get());
    const int32_t n = ucnv_toUChars(converter.get(), out, 4, &byte, 1, &status);
    if (U_SUCCESS(status) && n == 1) FToUnicode[b] = out[0];
  }
  FToUnicode[0] = 0;
  // MapCase reads FLeadByte and FToUnicode, so both must be complete before this point.
  MapCase(FUpper, true);
  MapCase(FLower, false);
  return true;
}

// Starts from the identity and replaces a byte only when its case partner also has a single byte.
// In windows-1252, 0xE0 is U+00E0, its capital is U+00C0, and that encodes to 0xC0, so the upper
// table maps 0xE0 to 0xC0.
void TCodePage::MapCase(uint8_t (&table)[256], bool upper) const {
  for (int b = 0; b < 256; ++b) {
    table[b] = static_cast<uint8_t>(b);
    if (FLeadByte[b] || FToUnicode[b] == 0) continue;
    const UChar32 mapped = upper ? u_toupper(FToUnicode[b]) : u_tolower(FToUnicode[b]);
    if (mapped == FToUnicode[b]) continue;
    // Fallbacks are off so that a mere look-alike is not taken for the case partner.
    const int encoded = EncodeChar(static_cast<char32_t>(mapped), false);
    if (encoded >= 0) table[b] = static_cast<uint8_t>(encoded);
  }
}

// Turns the character into one or two UTF-16 units and accepts the result only when it is exactly
// one byte; a double-byte result gives -1 just as an unmapped character does.
int TCodePage::EncodeChar(char32_t c, bool withFallback) const {
  UConverter* converter = ThreadConverter(FNumber, FConverterName, withFallback);
  if (!converter) return -1;
  UChar units[2];
  int32_t count = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF32(units, 2, &count, reinterpret_cast<const UChar32*>(&c), 1, &status);
  if (U_FAILURE(status)) return -1;
  // Report unmapped characters as errors instead of substituting them.
  ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  char out[4];
  ucnv_resetFromUnicode(converter);
  const int32_t n = ucnv_fromUChars(converter, out, 4, units, count, &status);
  // The converter is the thread's cached one, and FromUnicode counts on it to substitute '?'; left
  // on STOP, it would fail at the first unmapped character. The separate status matters because
  // ICU calls do nothing when handed a status that already reports a failure.
  UErrorCode restore = U_ZERO_ERROR;
  ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr,
                        &restore);
  if (U_FAILURE(status) || n != 1) return -1;
  return static_cast<uint8_t>(out[0]);
}

void TCodePage::MapBytes(char* text, size_t length, const uint8_t (&map)[256]) const {
  for (size_t i = 0; i < length; ++i) {
    const uint8_t b = static_cast<uint8_t>(text[i]);
    if (FLeadByte[b]) {
      // Steps over the trail byte, which may have the value of an ASCII letter. The text must
      // therefore start on a character boundary; a lead byte in last place just ends the loop.
      ++i;
    } else {
      text[i] = static_cast<char>(map[b]);
    }
  }
}

std::u16string TCodePage::ToUnicode(std::string_view bytes) const {
  std::u16string out;
  if (!FMultiByte) {
    out.resize(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
      const uint8_t b = static_cast<uint8_t>(bytes[i]);
      // Zero in the table means "no character", except for byte 0, which really is U+0000.
      out[i] = (FToUnicode[b] != 0 || b == 0) ? FToUnicode[b] : u'\uFFFD';
    }
    return out;
  }
  UConverter* converter = ThreadConverter(FNumber, FConverterName, true);
  if (!converter) return out;
  // One unit per byte is the upper bound here: two double-byte characters take four bytes and
  // shrink to two units below.
  out.resize(bytes.size());
  UErrorCode status = U_ZERO_ERROR;
  ucnv_resetToUnicode(converter);
  const int32_t n = ucnv_toUChars(converter, reinterpret_cast<UChar*>(out.data()),
                                  static_cast<int32_t>(out.size()), bytes.data(),
                                  static_cast<int32_t>(bytes.size()), &status);
  out.resize(U_SUCCESS(status) || status == U_STRING_NOT_TERMINATED_WARNING ? n : 0);
  return out;
}

std::string TCodePage::FromUnicode(std::u16string_view text) const {
  std::string out;
  UConverter* converter = ThreadConverter(FNumber, FConverterName, true);
  if (!converter || text.empty()) return out;
  // Sized for the longest result, so three units get 6 bytes in a double-byte page and 3 in a
  // single-byte one, and are cut to the real length afterwards.
  out.resize(text.size() * (FMultiByte ? 2 : 1));
  UErrorCode status = U_ZERO_ERROR;
  ucnv_resetFromUnicode(converter);
  const int32_t n = ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()),
                                    reinterpret_cast<const UChar*>(text.data()),
                                    static_cast<int32_t>(text.size()), &status);
  out.resize(U_SUCCESS(status) || status == U_STRING_NOT_TERMINATED_WARNING ? n : 0);
  return out;
}

std::string TCodePage::ToUTF8(std::string_view bytes) const {
  if (IsAscii(bytes)) return std::string(bytes);
  return Utf16ToUtf8(ToUnicode(bytes));
}

std::string TCodePage::FromUTF8(std::string_view utf8) const {
  if (IsAscii(utf8)) return std::string(utf8);
  return FromUnicode(UTF8ToUTF16(utf8));
}

std::u16string UTF8ToUTF16(std::string_view utf8) {
  // UTF-8 never yields more units than it has bytes; even a four-byte sequence makes only two.
  std::u16string out(utf8.size(), u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                       &length, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr,
                       &status);
  out.resize(U_SUCCESS(status) ? length : 0);
  return out;
}

const TCodePage& ProcessCodePage() {
  const TCodePage* page = gProcessCodePage.load(std::memory_order_acquire);
  if (!page) {
    page = TCodePage::Find(kDefaultProcessCodePage);
    const TCodePage* expected = nullptr;
    // Installs the default only if the pointer is still null. If another thread has set a page in
    // the meantime, that one stays, and the reload below picks it up.
    gProcessCodePage.compare_exchange_strong(expected, page, std::memory_order_acq_rel);
    page = gProcessCodePage.load(std::memory_order_acquire);
  }
  return *page;
}

bool SetProcessCodePage(uint16_t number) {
  const TCodePage* page = TCodePage::Find(number);
  if (!page) return false;
  // The release pairs with the acquire load in ProcessCodePage, so a thread that sees the pointer
  // also sees the finished tables.
  gProcessCodePage.store(page, std::memory_order_release);
  return true;
}

}  // namespace norvik
