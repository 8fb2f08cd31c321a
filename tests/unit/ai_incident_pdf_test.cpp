/*
 * Exports Markdown to a PDF and reads the file back in two ways: with a small parser and with the
 * pdftotext program, which must be installed. parse_pdf goes from startxref to the cross-reference
 * table, collects the objects, then walks from the trailer through the catalog and page list to
 * the layer and texts of each page. text_objects and unescape turn a content stream into positions
 * and bytes. The parser relies on the exact spacing and line breaks the writer uses, so it is no
 * general PDF reader. Exports in one test reuse the same path, so pdftotext must run before the
 * next export.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/whole_file.h"
#include "services/ai/incident_pdf.h"
#include "services/ai/pdf_writer.h"
#include "tests/unit/storage_test_fixture.h"

namespace korvelt {
namespace {

namespace fs = std::filesystem;

// The parts of a written PDF that the layout fixes, read back from its objects.
struct ParsedText {
  // Position as given to the Td operator: PDF points, measured from the lower left corner, so y
  // falls from line to line.
  double x = 0;
  double y = 0;
  std::string font;     // "/F1 10"
  std::string encoded;  // the string's bytes, escapes undone
};

struct ParsedPage {
  std::string layer;
  std::vector<ParsedText> texts;
};

struct ParsedPdf {
  std::map<int, std::string> objects;
  std::string trailer;
  std::vector<ParsedPage> pages;
};

// Gives an empty string when either mark is missing, which a caller can't tell from an empty span.
// Callers that turn the result into a number then fail with an exception from the standard
// library.
std::string between(const std::string& text, const std::string& open, const std::string& close, std::size_t from = 0) {
  const auto start = text.find(open, from);
  if (start == std::string::npos) return {};
  const auto end = text.find(close, start + open.size());
  return end == std::string::npos ? std::string() : text.substr(start + open.size(), end - start - open.size());
}

// Works for "/Root 5 0 R" as for "/Count 2", because std::stoi stops after the first number. The
// blank added to the key keeps "/Page" from matching "/Pages". A missing key gives -1.
int reference(const std::string& dictionary, const std::string& key) {
  const auto at = dictionary.find(key + " ");
  return at == std::string::npos ? -1 : std::stoi(dictionary.substr(at + key.size() + 1));
}

// Undoes the escapes of a literal string (backslash and three octal digits, or a quoted byte).
std::string unescape(const std::string& literal) {
  std::string out;
  for (std::size_t i = 0; i < literal.size(); ++i) {
    if (literal[i] != '\\') {
      // std::isdigit is undefined for negative values, hence the cast in the next branch.
      out += literal[i];
    } else if (std::isdigit(static_cast<unsigned char>(literal[i + 1]))) {
      // "\351" is read in base 8 as 233, the byte 0xE9. Adding 3 here and 1 in the loop header
      // skips all four characters.
      out += static_cast<char>(std::stoi(literal.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      out += literal[++i];
    }
  }
  return out;
}

std::vector<ParsedText> text_objects(const std::string& content) {
  std::vector<ParsedText> texts;
  for (std::size_t at = content.find("BT\n"); at != std::string::npos; at = content.find("BT\n", at + 1)) {
    const std::string object = content.substr(at, content.find("ET\n", at) - at);
    ParsedText text;
    // The slash belongs to the opening mark and is not kept, so the font reads "F1 10".
    text.font = between(object, "/", " Tf");
    const std::string td = between(object, "Tf\n", " Td");
    text.x = std::stod(td);
    // td holds "x y": the first std::stod stops at the blank, and this one starts there and skips
    // it.
    text.y = std::stod(td.substr(td.find(' ')));
    // 4 is the length of the mark "Td\n(". The closing mark is searched from the end, so that a ")
    // Tj" inside the text can't cut the string short.
    const auto open = object.find("Td\n(") + 4;
    text.encoded = unescape(object.substr(open, object.rfind(") Tj") - open));
    texts.push_back(text);
  }
  return texts;
}

ParsedPdf parse_pdf(const std::string& file) {
  ParsedPdf pdf;
  const auto xref = std::stoul(between(file, "startxref\n", "\n"));
  EXPECT_EQ(file.compare(xref, 5, "xref\n"), 0) << "startxref points at the table";
  const std::string table = file.substr(xref);
  // The count includes the free entry 0, so a table headed "0 6" describes objects 1 to 5.
  const int count = std::stoi(between(table, "xref\n0 ", "\n"));
  // The free entry ends with these 9 characters, which puts row on the entry of object 1. Each
  // entry is 20 bytes long and begins with a ten-digit offset.
  std::size_t row = table.find("65535 f \n") + 9;
  for (int number = 1; number < count; ++number, row += 20) {
    const auto offset = std::stoul(table.substr(row, 10));
    const std::string head = std::to_string(number) + " 0 obj\n";
    EXPECT_EQ(file.compare(offset, head.size(), head), 0) << "object " << number << " is where the table says";
    pdf.objects[number] = between(file, head, "\nendobj\n", offset);
  }
  pdf.trailer = between(table, "trailer\n", "\nstartxref");
  // References to elements of a std::map stay valid when operator[] adds entries later, so catalog
  // and pages can be held through the loop.
  const std::string& catalog = pdf.objects[reference(pdf.trailer, "/Root")];
  const std::string& pages = pdf.objects[reference(catalog, "/Pages")];
  std::string kids = between(pages, "/Kids [", "]");
  for (std::size_t at = 0; at < kids.size();) {
    const int number = std::stoi(kids.substr(at));
    // For "4 0 R 7 0 R" this moves past the first " R", and the next std::stoi skips the blank and
    // reads 7.
    at = kids.find(" R", at) + 2;
    const std::string& page = pdf.objects[number];
    ParsedPage parsed;
    parsed.layer = between(pdf.objects[reference(page, "/L0")], "/Name (", ")");
    parsed.texts = text_objects(pdf.objects[reference(page, "/Contents")]);
    // A4 in points: 210 by 297 mm at 72 points per inch.
    EXPECT_NE(page.find("/MediaBox [0 0 595.2756 841.8898]"), std::string::npos);
    EXPECT_NE(catalog.find(std::to_string(reference(page, "/L0")) + " 0 R"), std::string::npos)
        << "the layer is listed in the catalog";
    pdf.pages.push_back(parsed);
  }
  EXPECT_EQ(reference(pages, "/Count"), static_cast<int>(pdf.pages.size()));
  return pdf;
}

std::string pdftotext(const fs::path& file) {
  // Error output is merged into the text, so a failed check can print why pdftotext gave nothing
  // useful. The single quotes keep a path with blanks in one piece.
  const std::string command = "pdftotext -enc UTF-8 '" + file.string() + "' - 2>&1";
  // The deleter closes the pipe on return. It isn't called for a null pointer, and the loop below
  // then reads nothing.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), &::pclose);
  std::string out;
  char buffer[4096];
  while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
  return out;
}

class IncidentPdfTest : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT too, so the folder doesn't stay behind.
  void TearDown() override { fs::remove_all(dir_); }

  ParsedPdf export_and_parse(const std::string& markdown) {
    auto exported = ai::export_incident_pdf(file_.string(), markdown);
    EXPECT_TRUE(exported) << exported.error().message;
    // An unreadable file becomes an empty string, on which parse_pdf throws at the first number it
    // needs.
    return parse_pdf(read_whole_file(file_).value_or(""));
  }

  // Must stay declared before file_, whose initializer uses it; members are initialized in order
  // of declaration.
  fs::path dir_ = testing_support::make_store_dir();
  fs::path file_ = dir_ / "report.pdf";
};

std::string numbered_lines(int count) {
  std::string markdown;
  for (int i = 1; i <= count; ++i) markdown += "line " + std::to_string(i) + "\n";
  return markdown;
}

TEST_F(IncidentPdfTest, FiftyThreeLinesFillAPageAndTheNextLineStartsAnother) {
  const auto pdf = export_and_parse(numbered_lines(54));
  ASSERT_EQ(pdf.pages.size(), 2u);
  EXPECT_EQ(pdf.pages[0].layer, "Layer 1");
  EXPECT_EQ(pdf.pages[1].layer, "Layer");
  ASSERT_EQ(pdf.pages[0].texts.size(), 53u);
  ASSERT_EQ(pdf.pages[1].texts.size(), 1u);
  const auto& first = pdf.pages[0].texts.front();
  // 2.834646 converts millimetres to points (72 / 25.4), so the left margin is 15 mm.
  EXPECT_NEAR(first.x, 15 * 2.834646, 1e-4);
  EXPECT_NEAR(first.y, 280 * 2.834646, 1e-4);
  EXPECT_EQ(first.font, "F1 10");
  EXPECT_NEAR(pdf.pages[0].texts.back().y, 20 * 2.834646, 1e-4) << "the lowest baseline is 20 mm";
  EXPECT_EQ(pdf.pages[1].texts[0].encoded, "line 54");
  EXPECT_NEAR(pdf.pages[1].texts[0].y, 280 * 2.834646, 1e-4);
  // Expects the font to be object 3, so a change in the order in which objects are written breaks
  // this check.
  EXPECT_EQ(between(pdf.objects.at(3), "/BaseFont /", " "), "Helvetica");
  EXPECT_NE(pdf.objects.at(3).find("/Encoding /WinAnsiEncoding"), std::string::npos);
  EXPECT_NE(pdf.objects.at(reference(pdf.trailer, "/Info")).find("/Title (Korvelt Incident Report)"), std::string::npos);

  const std::string text = pdftotext(file_);
  // pdftotext ends each page with a form feed, so the text before the first one is page one.
  const auto page_break = text.find('\f');
  ASSERT_NE(page_break, std::string::npos) << text;
  EXPECT_NE(text.substr(0, page_break).find("line 53"), std::string::npos);
  EXPECT_EQ(text.substr(0, page_break).find("line 54"), std::string::npos);
  EXPECT_NE(text.substr(page_break).find("line 54"), std::string::npos);
}

TEST_F(IncidentPdfTest, LinesAreCutAndEncodedAsWinAnsi) {
  const std::string e_acute = "\u00e9";
  // The limit counts UTF-8 bytes before the conversion. Sixty two-byte letters are 120 bytes; 110
  // of them hold 55 letters, which become 55 single bytes followed by the ellipsis, 0x85 in
  // WinAnsi.
  std::string sixty_letters;
  for (int i = 0; i < 60; ++i) sixty_letters += e_acute;
  const struct {
    const char* reason;
    std::string line;
    std::string encoded;  // the bytes in the content stream
    std::string read;     // what pdftotext reads back
  } cases[] = {
      // Narrow letters, so that the whole line lies on the page for pdftotext.
      {"110 bytes stay whole", std::string(110, 'i'), std::string(110, 'i'), std::string(110, 'i')},
      {"111 bytes are cut to 110 and an ellipsis", std::string(111, 'l'), std::string(110, 'l') + "\x85",
       std::string(110, 'l') + "\u2026"},
      {"the cut falls on a character boundary", sixty_letters, std::string(55, '\xe9') + "\x85",
       sixty_letters.substr(0, 110) + "\u2026"},
      {"accents and dashes stay, a check mark goes", "caf\u00e9 \u2013 done \u2713", "caf\xe9 \x96 done ",
       "caf\u00e9 \u2013 done"},
      {"the Windows-1252 signs", "\u20ac \u201cq\u201d \u2014 \u2122", "\x80 \x93q\x94 \x97 \x99", "\u20ac \u201cq\u201d \u2014 \u2122"},
      {"emoji, CJK, Cyrillic and box drawing vanish", "a\U0001F600b\u4e2d\u0416\u2500c", "abc", "abc"},
      {"markdown marks and string delimiters print as they are", "## (x) \\ **`y`** - [ ]", "## (x) \\ **`y`** - [ ]",
       "## (x) \\ **`y`** - [ ]"},
  };
  for (const auto& c : cases) {
    const auto pdf = export_and_parse(c.line + "\n");
    ASSERT_EQ(pdf.pages.size(), 1u) << c.reason;
    ASSERT_EQ(pdf.pages[0].texts.size(), 1u) << c.reason;
    EXPECT_EQ(pdf.pages[0].texts[0].encoded, c.encoded) << c.reason;
    // Searches instead of comparing, because pdftotext adds line breaks and a form feed of its
    // own.
    EXPECT_NE(pdftotext(file_).find(c.read), std::string::npos) << c.reason << ": " << pdftotext(file_);
  }
}

TEST_F(IncidentPdfTest, LineSplittingFollowsTheMarkdownLines) {
  const struct {
    const char* reason;
    std::string markdown;
    std::vector<std::string> lines;
  } cases[] = {
      {"empty Markdown gives one empty page", "", {}},
      {"a final line feed starts no line", "a\nb\n", {"a", "b"}},
      {"carriage returns before line feeds go", "a\r\nb\r\n", {"a", "b"}},
      {"a tab-only line prints empty but takes its place", "a\n\t\nb", {"a", "", "b"}},
      {"blank lines keep their place", "a\n\n\nb", {"a", "", "", "b"}},
  };
  for (const auto& c : cases) {
    const auto pdf = export_and_parse(c.markdown);
    ASSERT_EQ(pdf.pages.size(), 1u) << c.reason;
    ASSERT_EQ(pdf.pages[0].texts.size(), c.lines.size()) << c.reason;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(pdf.pages[0].texts[i].encoded, c.lines[i]) << c.reason;
      EXPECT_NEAR(pdf.pages[0].texts[i].y, (280.0 - 5.0 * static_cast<double>(i)) * 2.834646, 1e-4) << c.reason;
    }
  }
}

TEST_F(IncidentPdfTest, BadPathsAreRefused) {
  const struct {
    const char* reason;
    std::string path;
    const char* code;
    std::string message;  // empty: written
  } cases[] = {
      {"blank", "  ", "VALIDATION", "PDF path is required."},
      {"another extension", (dir_ / "report.md").string(), "VALIDATION", "PDF export path must end with .pdf"},
      {"the extension in capitals", "  " + (dir_ / "REPORT.PDF").string() + " ", "", ""},
      {"a missing folder", (dir_ / "missing" / "r.pdf").string(), "SETUP",
       "Could not create PDF file: No such file or directory"},
      {"a folder in the way", (dir_ / "folder.pdf").string(), "SETUP", "Could not create PDF file: Is a directory"},
  };
  // Must exist before the loop: the table holds only its path, and without the folder that row
  // would be written as an ordinary file.
  fs::create_directory(dir_ / "folder.pdf");
  for (const auto& c : cases) {
    auto exported = ai::export_incident_pdf(c.path, "x\n");
    // An empty message marks a row that must succeed, so the table needs no separate flag.
    ASSERT_EQ(exported.has_value(), c.message.empty()) << c.reason;
    if (!exported) {
      EXPECT_EQ(exported.error().code, std::string(c.code)) << c.reason;
      EXPECT_EQ(exported.error().message, c.message) << c.reason;
    }
  }
  EXPECT_TRUE(fs::is_regular_file(dir_ / "REPORT.PDF")) << "the path is used trimmed";
}

TEST(PdfWriterTest, ALayerNameOutsideAsciiIsWrittenAsUnicode) {
  pdf::TextDocument document("R\u00e9sum\u00e9", "Ebene \u00fc");
  const std::string file = document.serialize();
  EXPECT_NE(file.find("/Title <FEFF005200E900730075006D00E9>"), std::string::npos) << file;
  EXPECT_NE(file.find("/Name <FEFF004500620065006E0065002000FC>"), std::string::npos) << file;
}

}  // namespace
}  // namespace korvelt
