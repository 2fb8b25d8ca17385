// Texts from reports on the written pages. Small reports of every kind carry
// hostile texts in each field that reaches a page (currency, expert, symbol,
// period, account name, comments, the file's name); the pages are parsed as
// a browser parses them (gumbo, HTML5) and must hold no element, attribute
// or title that the texts tried to add, and show each text as written.
#include <gtest/gtest.h>

#include <gumbo.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/merge_logic.hpp"
#include "engine/text.hpp"
#include "test_support.hpp"

namespace tallyfold {
namespace {

using testing::read_page;
using testing::TempDir;
using testing::write_bytes;

// Each aims at another context of the page: element text, a quoted or
// unquoted attribute, the chart's SVG, a style sheet, character references.
constexpr std::string_view kHostile[] = {
    "<script>document.title='INJECTED'</script>",
    "<img src=x onerror=\"document.title='INJECTED'\">",
    "\"><b id=\"tf-injected\">x</b>",
    "'><svg onload=alert(1)>",
    "</text></svg><script>alert(1)</script>",
    "<style>@import url(http://tf.invalid/x.css);</style>",
    "&lt;b&gt; &amp; &#60;i&#62;",
};

// `text` as a report writes it: the markup characters as references.
std::string as_written(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '&' || c == '<' || c == '>' || c == '"' || c == '\'')
      out += "&#" + std::to_string(c) + ";";
    else
      out.push_back(c);
  }
  return out;
}

// An MT5 tester report (Settings, then Deals: a deposit and two trades)
// with `h` as every setting it states and as the deals' symbol and comment.
std::string mt5_tester_page(std::string_view h) {
  const std::string w = as_written(h);
  auto setting = [](std::string_view label, const std::string& value) {
    return "<tr align=\"right\"><td nowrap colspan=\"3\">" + std::string(label) +
           "</td><td nowrap colspan=\"10\" align=\"left\"><b>" + value + "</b></td></tr>\n";
  };
  std::string page =
      "<html><head><title>Strategy Tester Report</title></head><body><div align=\"center\">\n"
      "<table cellspacing=\"1\" cellpadding=\"3\" border=\"0\">\n"
      "<tr align=\"center\"><td colspan=\"13\"><div><b>Strategy Tester Report</b></div></td></tr>\n"
      "<tr align=\"center\"><td colspan=\"13\" align=\"center\"><div><b>Settings</b></div></td></tr>\n";
  page += setting("Expert:", w) + setting("Symbol:", w) + setting("Period:", w) + setting("Company:", w) +
          setting("Currency:", w) + setting("Initial Deposit:", "1 000.00") + setting("Leverage:", "1:100");
  page += "<tr align=\"center\"><th colspan=\"13\"><div><b>Deals</b></div></th></tr>\n<tr align=\"center\">";
  for (const char* label : {"Time", "Deal", "Symbol", "Type", "Direction", "Volume", "Price", "Order",
                            "Commission", "Swap", "Profit", "Balance", "Comment"})
    page += std::string("<td nowrap><b>") + label + "</b></td>";
  page += "</tr>\n";
  const std::vector<std::vector<std::string>> deals = {
      {"2024.01.01 00:00:00", "1", "", "balance", "", "", "", "", "0.00", "0.00", "1 000.00", "1 000.00", ""},
      {"2024.01.08 04:30:00", "2", w, "sell", "in", "0.10", "2042.46", "2", "0.00", "0.00", "0.00",
       "1 000.00", w},
      {"2024.01.08 05:02:38", "3", w, "buy", "out", "0.10", "2040.46", "3", "0.00", "0.00", "20.00",
       "1 020.00", w},
      {"2024.02.01 10:00:00", "4", w, "buy", "in", "0.10", "2050.00", "4", "0.00", "0.00", "0.00", "1 020.00",
       w},
      {"2024.02.02 10:00:00", "5", w, "sell", "out", "0.10", "2045.00", "5", "0.00", "0.00", "-50.00",
       "970.00", w},
  };
  for (const auto& d : deals) {
    page += "<tr align=right>";
    for (const std::string& cell : d) page += "<td>" + cell + "</td>";
    page += "</tr>\n";
  }
  page +=
      "<tr align=\"right\"><td nowrap colspan=\"8\"></td><td nowrap><b>0.00</b></td><td "
      "nowrap><b>0.00</b></td>"
      "<td nowrap><b>-30.00</b></td><td nowrap><b>970.00</b></td><td nowrap></td></tr>\n"
      "</table></div></body></html>\n";
  return page;
}

// An MT4 tester report: `h` as the expert in its title, as the symbol (the
// symbol is the text up to the first blank) and as the period's code.
std::string mt4_tester_page(std::string_view h) {
  const std::string w = as_written(h);
  return "<html><head><title>Strategy Tester: " + w +
         "</title></head><body>\n<table>\n"
         "<tr><td colspan=2>Symbol</td><td colspan=4>" +
         w +
         " (hostile)</td></tr>\n"
         "<tr><td colspan=2>Period</td><td colspan=4>Daily (" +
         w +
         ")</td></tr>\n"
         "</table>\n<table>\n"
         "<tr><td>#</td><td>Time</td><td>Type</td><td>Order</td><td>Size</td><td>Price</td><td>S / L</td>"
         "<td>T / P</td><td>Profit</td><td>Balance</td></tr>\n"
         "<tr><td>1</td><td>2020.01.02 10:00</td><td>buy</td><td>1</td><td>0.10</td><td>1.12000</td>"
         "<td>0.00000</td><td>0.00000</td><td colspan=2></td></tr>\n"
         "<tr><td>2</td><td>2020.01.03 10:00</td><td>close</td><td>1</td><td>0.10</td><td>1.12250</td>"
         "<td>0.00000</td><td>0.00000</td><td>25.00</td><td>10025.00</td></tr>\n"
         "</table></body></html>\n";
}

// An MT4 statement: `h` as the account's name, the symbol and the comment
// of each trade (in its ticket's title), and as the second trade's ticket.
std::string statement_page(std::string_view h) {
  const std::string w = as_written(h);
  auto trade = [&](const std::string& ticket, const char* open, const char* type, const char* close,
                   const char* profit) {
    return std::string("<tr align=right><td title=\"") + w + "\">" + ticket +
           "</td><td class=msdate nowrap>" + open + "</td><td>" + type + "</td><td class=mspt>0.10</td><td>" +
           w + "</td><td>1.10000</td><td>0.00000</td><td>0.00000</td><td class=msdate nowrap>" + close +
           "</td><td>1.10100</td><td class=mspt>0.00</td><td class=mspt>0.00</td><td class=mspt>0.00</td>"
           "<td class=mspt>" +
           profit + "</td></tr>\n";
  };
  return "<html><head><title>Statement: 8000005 - " + w +
         "</title></head><body><div align=center>\n"
         "<table cellspacing=1 cellpadding=3 border=0>\n"
         "<tr align=left><td colspan=2><b>Account: 8000005</b></td><td colspan=6><b>Name: " +
         w +
         "</b></td><td colspan=2><b>Currency: USD</b></td><td colspan=4 align=right><b>2024 March "
         "20</b></td></tr>\n"
         "<tr align=left><td colspan=13><b>Closed Transactions:</b></td></tr>\n"
         "<tr align=center bgcolor=\"#C0C0C0\"><td>Ticket</td><td nowrap>Open "
         "Time</td><td>Type</td><td>Size</td>"
         "<td>Item</td><td>Price</td><td>S / L</td><td>T / P</td><td nowrap>Close Time</td><td>Price</td>"
         "<td>Commission</td><td>Taxes</td><td>Swap</td><td>Profit</td></tr>\n" +
         trade("101", "2024.03.12 10:00:00", "buy", "2024.03.12 11:00:00", "10.00") +
         trade(w, "2024.03.13 10:00:00", "sell", "2024.03.13 12:00:00", "-4.00") +
         "<tr align=right><td colspan=10>&nbsp;</td><td class=mspt>0.00</td><td class=mspt>0.00</td>"
         "<td class=mspt>0.00</td><td class=mspt>6.00</td></tr>\n"
         "<tr align=right><td colspan=12 align=left>Closed P/L:</td><td colspan=2 class=mspt>6.00</td></tr>\n"
         "</table></div></body></html>\n";
}

// What a browser's parse of a page holds.
struct ParsedPage {
  std::vector<std::string> elements;    // tag names, lower case
  std::vector<std::string> attributes;  // "element name=value"
  std::string title;
  std::vector<std::string> texts;      // every text node outside the title
  std::vector<std::string> svg_texts;  // those inside an SVG picture
};

std::string tag_name(const GumboElement& e) {
  if (e.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(e.tag);
  // SVG's elements are unknown to gumbo: the name from the markup.
  std::string name;
  for (std::size_t i = 1; i < e.original_tag.length; ++i) {
    char c = e.original_tag.data[i];
    if (c == ' ' || c == '>' || c == '/' || c == '\t' || c == '\n') break;
    name.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  }
  return name;
}

void collect(const GumboNode* node, ParsedPage& page, bool in_title, bool in_svg) {
  if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_CDATA) {
    if (in_title)
      page.title += node->v.text.text;
    else
      (in_svg ? page.svg_texts : page.texts).emplace_back(node->v.text.text);
    return;
  }
  if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT) return;
  const GumboVector& children =
      node->type == GUMBO_NODE_ELEMENT ? node->v.element.children : node->v.document.children;
  if (node->type == GUMBO_NODE_ELEMENT) {
    const GumboElement& e = node->v.element;
    const std::string name = tag_name(e);
    page.elements.push_back(name);
    for (unsigned i = 0; i < e.attributes.length; ++i) {
      const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
      page.attributes.push_back(name + " " + a->name + "=" + a->value);
    }
    in_title = e.tag == GUMBO_TAG_TITLE;
    in_svg = in_svg || e.tag == GUMBO_TAG_SVG;
  }
  for (unsigned i = 0; i < children.length; ++i)
    collect(static_cast<const GumboNode*>(children.data[i]), page, in_title, in_svg);
}

ParsedPage parse(const std::string& html) {
  GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
  ParsedPage page;
  collect(out->document, page, false, false);
  gumbo_destroy_output(&kGumboDefaultOptions, out);
  return page;
}

// What the texts tried to add, in any page: scripts, resources, handlers,
// the element they name. The texts themselves never stand in the markup.
void expect_nothing_added(const ParsedPage& page, const std::string& html, const std::string& what) {
  SCOPED_TRACE(what);
  for (const std::string& name : page.elements)
    for (const char* banned : {"script", "img", "iframe", "link"}) EXPECT_NE(name, banned);
  for (const std::string& a : page.attributes) {
    const std::string name = a.substr(a.find(' ') + 1, a.find('=') - a.find(' ') - 1);
    EXPECT_FALSE(name.starts_with("on")) << a;
    EXPECT_NE(name, "src") << a;
    if (name == "id") {
      EXPECT_EQ(a.find("tf-injected"), std::string::npos) << a;
    }
  }
  for (std::string_view h : kHostile) EXPECT_EQ(html.find(h), std::string::npos) << h;
}

// Names sorted: what a page is made of, whatever its order.
std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> attribute_names(const ParsedPage& page) {
  std::vector<std::string> names;
  for (const std::string& a : page.attributes) names.push_back(a.substr(0, a.find('=')));
  return sorted(std::move(names));
}

// The built-in page of hostile texts is made of the same elements and
// attributes, with the same title, as the one of plain texts.
void expect_builtin_page(const ParsedPage& page, const std::string& html, const ParsedPage& plain,
                         const std::string& what) {
  expect_nothing_added(page, html, what);
  EXPECT_EQ(sorted(page.elements), sorted(plain.elements)) << what;
  EXPECT_EQ(attribute_names(page), attribute_names(plain)) << what;
  EXPECT_EQ(page.title, plain.title) << what;
  EXPECT_FALSE(plain.title.empty());
}

#ifndef _WIN32  // only the file names that Windows can't hold are counted
// The number of texts (outside the picture) that are `text`, or hold it.
std::size_t shown(const ParsedPage& page, std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(page.texts.begin(), page.texts.end(),
                    [&](const std::string& t) { return t.find(text) != std::string::npos; }));
}
#endif

// Texts of a report that hold no markup character, for the same pages.
constexpr std::string_view kPlain = "Plain text";

// The three small reports with `text` in every field, in `folder`.
std::vector<std::string> write_reports(const std::filesystem::path& folder, std::string_view text) {
  std::filesystem::create_directory(folder);
  const std::vector<std::string> reports = {testing::utf8(folder / "mt5.html"),
                                            testing::utf8(folder / "tester.htm"),
                                            testing::utf8(folder / "st.htm")};
  write_bytes(reports[0], mt5_tester_page(text));
  write_bytes(reports[1], mt4_tester_page(text));
  write_bytes(reports[2], statement_page(text));
  return reports;
}

TEST(PageText, HostileTextsInEveryFieldStayText) {
  TempDir dir;
  const std::vector<std::string> plain = write_reports(dir.path() / "plain", kPlain);
  struct Case {
    const char* what;
    std::vector<std::size_t> reports;
  } cases[] = {
      // One currency: the chart's unit is the MT5 report's currency.
      {"MT5 tester", {0}},
      {"MT4 tester", {1}},
      {"statement", {2}},
      // Mixed currencies: the warning, a heading and a chart per currency.
      {"all three", {0, 1, 2}},
  };
  auto merged = [&](const std::vector<std::string>& written, const Case& c, const std::string& name) {
    std::vector<std::string> reports;
    for (std::size_t i : c.reports) reports.push_back(written[i]);
    const std::string out = dir.file(name + ".html");
    engine::run_merge_standalone(reports, out);
    const std::string placed = dir.file(name + "-placed.html");
    engine::run_merge_and_inject(reports, std::nullopt, placed);
    return std::pair{read_page(out), read_page(placed)};
  };
  for (std::size_t k = 0; k < std::size(kHostile); ++k) {
    const std::string_view h = kHostile[k];
    SCOPED_TRACE(std::string(h));
    const std::vector<std::string> hostile = write_reports(dir.path() / std::to_string(k), h);
    for (const Case& c : cases) {
      const auto [html, placed_html] = merged(hostile, c, std::to_string(k) + c.what);
      const ParsedPage page = parse(html);
      expect_builtin_page(page, html, parse(merged(plain, c, std::string("plain ") + c.what).first), c.what);
      // The block placed into the first report's own page.
      expect_nothing_added(parse(placed_html), placed_html, std::string(c.what) + ", placed");
    }
    // The texts where the page shows them. MT5: the currency as the
    // chart's unit, and as themselves the expert, symbol and period of the
    // per-report table, the symbol of the per-symbol summary and of both
    // trades. The statement: its symbol of both trades and in the
    // per-symbol summary, and its second trade's ticket.
    const ParsedPage mt5 = parse(read_page(dir.file(std::to_string(k) + "MT5 tester.html")));
    EXPECT_EQ(std::count(mt5.svg_texts.begin(), mt5.svg_texts.end(), h), 1);
    EXPECT_EQ(std::count(mt5.texts.begin(), mt5.texts.end(), h), 6);
    const ParsedPage statement = parse(read_page(dir.file(std::to_string(k) + "statement.html")));
    EXPECT_EQ(std::count(statement.texts.begin(), statement.texts.end(), h), 4);
    // Mixed currencies: the MT5 report's currency heads its figures.
    const ParsedPage all = parse(read_page(dir.file(std::to_string(k) + "all three.html")));
    EXPECT_EQ(std::count(all.texts.begin(), all.texts.end(), "通貨: " + std::string(h)), 1);
  }
}

#ifndef _WIN32  // no such file names on Windows
TEST(PageText, HostileFileNamesStayText) {
  TempDir dir;
  std::vector<std::string> hostile, plain;
  for (std::size_t k = 0; k < std::size(kHostile); ++k) {
    std::string name(kHostile[k]);
    for (char& c : name)
      if (c == '/') c = '|';
    hostile.push_back(dir.file(name + ".htm"));
    plain.push_back(dir.file("report " + std::to_string(k) + ".htm"));
    for (const std::string* path : {&hostile.back(), &plain.back()}) write_bytes(*path, statement_page("x"));
  }
  engine::run_merge_standalone(hostile, dir.file("out.html"));
  engine::run_merge_standalone(plain, dir.file("plain.html"));
  const std::string html = read_page(dir.file("out.html"));
  const ParsedPage page = parse(html);
  expect_builtin_page(page, html, parse(read_page(dir.file("plain.html"))), "file names");
  for (const std::string& r : hostile) {
    const std::string name = r.substr(r.rfind('/') + 1);
    // In 「レポート別」, in the key under 「相関」, and heading its row of 「リスク指標」 and
    // 「同時保有」.
    EXPECT_EQ(shown(page, name), 4u) << name;
  }
}
#endif

// The one escaping of the engine: the text reads back the same inside an
// element and inside a quoted attribute, and adds nothing.
TEST(PageText, EscapedTextReadsBackInTextAndAttributes) {
  for (std::string_view h : kHostile) {
    for (const char* quote : {"\"", "'"}) {
      std::string html = "<p title=";
      html += quote;
      engine::append_html_escaped(html, h);
      html += quote;
      html += ">";
      engine::append_html_escaped(html, h);
      html += "</p>";
      ParsedPage page = parse(html);
      EXPECT_EQ(page.elements, (std::vector<std::string>{"html", "head", "body", "p"})) << html;
      EXPECT_EQ(page.attributes, std::vector<std::string>{"p title=" + std::string(h)}) << html;
      EXPECT_EQ(page.texts, std::vector<std::string>{std::string(h)}) << html;
    }
  }
}

}  // namespace
}  // namespace tallyfold
