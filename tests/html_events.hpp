// What the table readers see of a walk (engine/html_tree.hpp), as one
// string: the table elements with their spans, and between them the text
// inside cells, joined. Other elements are left out (the plain walk doesn't
// report them), and so is text outside every cell (no reader keeps it).
// Shared by the plain walk's tests and the table reader's fuzz target, which
// compare the plain walk with gumbo's parse.
#pragma once

#include <string>
#include <string_view>

#include "engine/html_tree.hpp"

namespace tallyfold::testing {

class HtmlEvents final : public engine::html::TreeVisitor {
 public:
  using Tag = engine::html::Tag;

  void enter(Tag tag, std::string_view colspan, std::string_view rowspan) override {
    if (tag == Tag::other) return;
    flush();
    out_ += '<';
    out_ += name(tag);
    if (tag == Tag::td || tag == Tag::th) {
      ++cells_;
      out_.append(" colspan=\"").append(colspan).append("\" rowspan=\"").append(rowspan).append("\"");
    }
    out_ += '>';
  }
  void leave(Tag tag) override {
    if (tag == Tag::other) return;
    flush();
    if (tag == Tag::td || tag == Tag::th) --cells_;
    out_.append("</").append(name(tag)).append(">");
  }
  void text(std::string_view t) override {
    if (cells_ > 0) text_ += t;
  }

  /// Everything recorded; empty when the walk reported nothing.
  std::string take() {
    flush();
    return std::move(out_);
  }

 private:
  static std::string_view name(Tag tag) {
    switch (tag) {
      case Tag::table: return "table";
      case Tag::thead: return "thead";
      case Tag::tbody: return "tbody";
      case Tag::tfoot: return "tfoot";
      case Tag::tr: return "tr";
      case Tag::td: return "td";
      case Tag::th: return "th";
      default: return "?";
    }
  }
  void flush() {
    if (text_.empty()) return;
    out_.append("[").append(text_).append("]");
    text_.clear();
  }

  std::string out_, text_;
  int cells_ = 0;
};

}  // namespace tallyfold::testing
