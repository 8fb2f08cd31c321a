/*
 * Builds a PDF file as one string. TextDocument gathers drawing operators page by page, with text
 * first reduced to WinAnsi bytes and then escaped as a literal string. serialize gives each object
 * a fixed number, and ObjectWriter notes the byte offset at which each one starts, because the
 * cross-reference table at the end lists those offsets. Objects can refer to others not yet
 * written, since the numbers follow from the page index.
 */
#include "services/ai/pdf_writer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/utf8.h"

namespace korvelt::pdf {

namespace {

// The formatted text must fit in 63 characters: snprintf returns the full length even when it
// truncates, and that length is used for the string.
template <typename... Args>
std::string printed(const char* pattern, Args... args) {
  char buffer[64];
  const int size = std::snprintf(buffer, sizeof buffer, pattern, args...);
  return std::string(buffer, static_cast<std::size_t>(size));
}

// An indirect reference to an object of generation 0, such as "3 0 R".
std::string ref(int number) { return std::to_string(number) + " 0 R"; }

// A4 portrait in points.
constexpr std::string_view kMediaBox = "[0 0 595.2756 841.8898]";

// The Windows-1252 signs at 0x80..0x9F; 0 marks the five codes WinAnsiEncoding leaves unused.
constexpr std::array<char16_t, 32> kHighSigns = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Returns the byte for a UTF-16 unit, or -1 when the encoding has none. ASCII and the upper
// Latin-1 range map to themselves; other signs take their table index plus 0x80, so the bullet
// 0x2022 at index 21 gives 0x95.
int win_ansi_code(char16_t unit) {
  if ((unit >= 0x20 && unit <= 0x7E) || (unit >= 0xA0 && unit <= 0xFF)) return unit;
  for (std::size_t i = 0; i < kHighSigns.size(); ++i) {
    // The zero test keeps U+0000 from matching an unused slot.
    if (kHighSigns[i] != 0 && kHighSigns[i] == unit) return static_cast<int>(0x80 + i);
  }
  return -1;
}

// A literal string: delimiters and the escape character escaped, every byte outside
// printable ASCII written in octal so the file stays plain ASCII.
std::string literal_string(std::string_view bytes) {
  std::string out = "(";
  for (const char ch : bytes) {
    const auto byte = static_cast<unsigned char>(ch);
    if (ch == '(' || ch == ')' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (byte < 0x20 || byte > 0x7E) {
      // Always three octal digits, so a digit that follows in the text cannot be read as part of
      // the escape: byte 0xE9 becomes \351.
      out += printed("\\%03o", static_cast<unsigned>(byte));
    } else {
      out += ch;
    }
  }
  return out + ")";
}

// A text string of the metadata: printable ASCII as it is, anything else as UTF-16BE with
// its byte-order mark, in hex.
std::string metadata_string(std::string_view utf8_text) {
  // Bytes of multi-byte characters fail this test whether char is signed or not, so any non-ASCII
  // text takes the hex route.
  if (std::ranges::all_of(utf8_text, [](char ch) { return ch >= 0x20 && ch <= 0x7E; })) return literal_string(utf8_text);
  std::string out = "<FEFF";
  for (const char32_t c : utf8_code_points(utf8_text)) {
    if (c > 0xFFFF) {
      // Splits a code point into its surrogate pair. 0xD7C0 is 0xD800 less the 0x40 that 0x10000
      // contributes after the shift: U+1F600 gives D83D and DE00.
      out += printed("%04X%04X", static_cast<unsigned>(0xD7C0 + (c >> 10)), static_cast<unsigned>(0xDC00 + (c & 0x3FF)));
    } else {
      out += printed("%04X", static_cast<unsigned>(c));
    }
  }
  return out + ">";
}

// Converts to points with five decimals: 10 mm becomes 28.34646.
std::string points(double millimetres) { return printed("%.5f", millimetres * kPointsPerMillimetre); }

class ObjectWriter {
 public:
  // The second line is a PDF comment with bytes above 0x7F, the customary sign to file tools that
  // the file is binary.
  ObjectWriter() : out_("%PDF-1.5\n%\xE2\xE3\xCF\xD3\n") {}

  void add(int number, std::string_view body) {
    // Object numbers start at 1. A skipped number would keep offset 0 in the table, so every
    // number up to the highest has to be added before finish.
    if (offsets_.size() < static_cast<std::size_t>(number)) offsets_.resize(static_cast<std::size_t>(number));
    // The offset is taken before the object's header is appended, as it must point at the object
    // number.
    offsets_[static_cast<std::size_t>(number - 1)] = out_.size();
    out_ += std::to_string(number) + " 0 obj\n";
    out_ += body;
    out_ += "\nendobj\n";
  }

  std::string finish(int root, int info) {
    const auto xref = out_.size();
    // One more than the objects, for the free entry 0 that heads the table.
    const auto size = std::to_string(offsets_.size() + 1);
    out_ += "xref\n0 " + size + "\n0000000000 65535 f \n";
    // Each entry is exactly 20 bytes, including the space before the line feed, because readers
    // find entries by multiplying.
    for (const auto offset : offsets_) out_ += printed("%010zu 00000 n \n", offset);
    out_ += "trailer\n<< /Size " + size + " /Root " + ref(root) + " /Info " + ref(info) + " >>\nstartxref\n" +
            std::to_string(xref) + "\n%%EOF\n";
    // Moves the buffer out, so the writer is spent after this call.
    return std::move(out_);
  }

 private:
  std::string out_;
  std::vector<std::size_t> offsets_;
};

// An array of references at a fixed stride: first 5, count 2, step 3 gives "[5 0 R 8 0 R]".
std::string references(int first, std::size_t count, int step) {
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) {
    out += (i == 0 ? "" : " ") + ref(first + static_cast<int>(i) * step);
  }
  return out + "]";
}

}  // namespace

// The first page is added here so that add_text always has a current page.
TextDocument::TextDocument(std::string title, std::string first_layer) : title_(std::move(title)) {
  add_page(std::move(first_layer));
}

void TextDocument::add_page(std::string layer) { pages_.push_back({std::move(layer), {}}); }

// Each call opens its own text object, which resets the position, so coordinates count from the
// page corner and not from the previous line.
void TextDocument::add_text(double x_mm, double y_mm, double size_points, std::string_view text) {
  pages_.back().content += "BT\n/F1 " + printed("%g", size_points) + " Tf\n" + points(x_mm) + " " + points(y_mm) +
                            " Td\n" + literal_string(encode_win_ansi(text)) + " Tj\nET\n";
}

// Objects 1 to 4 are the catalog, the page tree, the font and the metadata; each page then
// has three: the page, its content stream and its layer.
std::string TextDocument::serialize() const {
  constexpr int kCatalog = 1, kPages = 2, kFont = 3, kInfo = 4, kFirstPage = 5;
  const auto layers = references(kFirstPage + 2, pages_.size(), 3);
  ObjectWriter writer;
  writer.add(kCatalog, "<< /Type /Catalog /Pages " + ref(kPages) + " /OCProperties << /OCGs " + layers + " /D << /Order " +
                           layers + " /ON " + layers + " >> >> >>");
  writer.add(kPages, "<< /Type /Pages /Kids " + references(kFirstPage, pages_.size(), 3) + " /Count " +
                         std::to_string(pages_.size()) + " >>");
  writer.add(kFont, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  writer.add(kInfo, "<< /Title " + metadata_string(title_) + " /Producer (Korvelt Terminal) >>");
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    // With three objects per page, the second page is 8, its content 9 and its layer 10.
    const int page = kFirstPage + static_cast<int>(i) * 3;
    // The marked section ties all of the page's text to its layer. The name L0 can repeat on every
    // page because each page's own resources map it to that page's layer object.
    const std::string content = "/OC /L0 BDC\n" + pages_[i].content + "EMC\n";
    writer.add(page, "<< /Type /Page /Parent " + ref(kPages) + " /MediaBox " + std::string(kMediaBox) +
                         " /Resources << /Font << /F1 " + ref(kFont) + " >> /Properties << /L0 " + ref(page + 2) +
                         " >> >> /Contents " + ref(page + 1) + " >>");
    writer.add(page + 1, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
    writer.add(page + 2, "<< /Type /OCG /Name " + metadata_string(pages_[i].layer) + " >>");
  }
  return writer.finish(kCatalog, kInfo);
}

std::string encode_win_ansi(std::string_view utf8_text) {
  std::string out;
  for (const char32_t c : utf8_code_points(utf8_text)) {
    // Code points beyond the basic plane are surrogate pairs, and neither half has a code.
    if (c > 0xFFFF) continue;
    // Characters without a code vanish with no placeholder, so the output can be shorter than the
    // text shown elsewhere.
    if (const int code = win_ansi_code(static_cast<char16_t>(c)); code >= 0) out += static_cast<char>(code);
  }
  return out;
}

}  // namespace korvelt::pdf
