#pragma once
// A small writer of plain-text PDF documents: a title in the metadata, A4 portrait pages
// that each carry one named layer (an optional content group), and lines of text in the
// standard Helvetica font, encoded as WinAnsiEncoding and placed by millimetres from the
// bottom-left corner. Nothing is embedded or compressed. The document is built in memory
// by one owner thread and written out whole by serialize().

#include <string>
#include <string_view>
#include <vector>

namespace korvelt::pdf {

inline constexpr double kPointsPerMillimetre = 2.834646;

class TextDocument {
 public:
  // The document with its first page, whose layer is named `first_layer`.
  TextDocument(std::string title, std::string first_layer);

  // A new page; text goes onto its layer from now on.
  void add_page(std::string layer);
  // One text object on the current page's layer, the text given as UTF-8.
  void add_text(double x_mm, double y_mm, double size_points, std::string_view text);

  std::size_t page_count() const { return pages_.size(); }
  // The whole file: header, objects, cross-reference table and trailer.
  std::string serialize() const;

 private:
  struct Page {
    std::string layer;
    std::string content;
  };
  std::string title_;
  std::vector<Page> pages_;
};

// The text's UTF-16 code units that WinAnsiEncoding has, each as its one byte; every other
// unit (control characters, the two halves of a surrogate pair, scripts beyond Latin-1 and
// the Windows-1252 signs) is dropped.
std::string encode_win_ansi(std::string_view utf8_text);

}  // namespace korvelt::pdf
