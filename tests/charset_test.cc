// The charset declaration of the written page.
#include "engine/charset.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tallyfold::engine {
namespace {

// Each row feeds one page to declare_utf8_charset and compares the whole returned text, so a stray
// change anywhere in the page fails the row, not just a wrong charset.
TEST(Charset, Cases) {
  struct Case {
    const char* name;
    // Rows are filled by position and both of these are strings, so swapping input and result
    // still compiles.
    std::string page, expected;
  };
  // Expected only where the page has no declaration that counts. It goes right after the first
  // head tag, else after the html tag, else after any BOM and doctype. A declaration that does
  // count is edited in place and keeps its own quoting.
  const std::string meta = "<meta charset=\"utf-8\">";
  // Near-identical rows pin down boundaries. In "charset=sjis/>" the slash belongs to the unquoted
  // value and is replaced with it, while in "CHARSET=sjis />" the space ends the value first and
  // the slash stays. In "<!--><head>-->" the opener's own dashes cannot close the comment, so the
  // first head is still hidden and the insertion follows the second.
  const Case cases[] = {
      {"meta charset rewritten, quoting kept", "<head><meta charset='Shift_JIS'><META CHARSET=sjis /></head>",
       "<head><meta charset='utf-8'><META CHARSET=utf-8 /></head>"},
      {"an unquoted value runs to white space or the bracket", "<meta charset=sjis/>", "<meta charset=utf-8>"},
      {"http-equiv content parameter rewritten",
       "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\"></head>",
       "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head>"},
      {"http-equiv trimmed and case-blind, content first",
       "<meta content='text/html;CHARSET = \"x-sjis\"' HTTP-EQUIV=' content-TYPE '>",
       "<meta content='text/html;CHARSET = \"utf-8\"' HTTP-EQUIV=' content-TYPE '>"},
      {"empty charset value is a declaration", "<head><meta charset=\"\"></head>", "<head><meta charset=\"utf-8\"></head>"},
      {"charset without a value is none", "<head><meta charset></head>", "<head>" + meta + "<meta charset></head>"},
      {"other http-equiv is none",
       "<head><meta http-equiv=refresh content=\"0; charset=x\"></head>",
       "<head>" + meta + "<meta http-equiv=refresh content=\"0; charset=x\"></head>"},
      {"declaration inside a comment is none", "<html><head><!-- <meta charset=sjis> --></head>",
       "<html><head>" + meta + "<!-- <meta charset=sjis> --></head>"},
      {"first head tag, not header or thead", "<html><header></header><thead><HEAD lang=ja><head>",
       "<html><header></header><thead><HEAD lang=ja>" + meta + "<head>"},
      {"self-closing head", "<head/><p>x", "<head/>" + meta + "<p>x"},
      {"head inside a comment is skipped", "<!--<head>--><head>x", "<!--<head>--><head>" + meta + "x"},
      {"html tag when there is no head", "<!DOCTYPE html><HTML\nlang=ja><body>x", "<!DOCTYPE html><HTML\nlang=ja>" + meta + "<body>x"},
      {"htmlx is no html tag", "<htmlx><p>x", meta + "<htmlx><p>x"},
      {"start after BOM and doctype", "\xEF\xBB\xBF \n<!doctype html>\n<p>x</p>",
       "\xEF\xBB\xBF \n<!doctype html>" + meta + "\n<p>x</p>"},
      {"start after BOM without doctype", "\xEF\xBB\xBF<p>x</p>", "\xEF\xBB\xBF" + meta + "<p>x</p>"},
      {"empty page", "", meta},
      {"tag without a closing bracket is no tag", "<head", meta + "<head"},
      {"comment opener needs four characters before its end", "<!--><head>--><head>x",
       "<!--><head>--><head>" + meta + "x"},
      {"unclosed comment hides the rest", "<!-- <head>", meta + "<!-- <head>"},
      {"white space of the program ends the name", "<head\u3000id=x>y", "<head\u3000id=x>" + meta + "y"},
  };
  // EXPECT_EQ lets the remaining rows run after a mismatch, and the name tells which row failed.
  for (const Case& c : cases) EXPECT_EQ(declare_utf8_charset(c.page), c.expected) << c.name;
}

}  // namespace
}  // namespace tallyfold::engine
