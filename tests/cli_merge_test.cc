// tallyfold-cli merge, run as a program on the real statements: the result
// record, the merged trade table in the written page (each trade once, in
// closing order, totals that agree), the page's UTF-8 declaration, and the
// failures.
#include <gtest/gtest.h>

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <numeric>
#include <optional>
#include <tuple>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "engine/merge_logic.hpp"
#include "engine/paths.hpp"
#include "engine/value_format.hpp"
#include "engine/text.hpp"
#include "fixture_catalogue.hpp"
#include "test_support.hpp"

namespace tallyfold {
namespace {

using testing::fixture;
using testing::read_bytes;
using testing::shell_quote;
using testing::TempDir;
using testing::write_bytes;

using MergeRun = testing::CliResult;

// The options come first and the reports last, in the caller's order, which matters because the
// first report supplies the page when no template is given. An empty template_path leaves
// --template out. An empty report list is passed on as it is, and TemplateAndFailures relies on
// that to see the usage error.
MergeRun run_merge(const TempDir& dir, const std::string& output, const std::vector<std::string>& reports,
                   const std::string& template_path = {}) {
  std::vector<std::string> args = {"merge", "-o", output};
  if (!template_path.empty()) args.insert(args.end(), {"--template", template_path});
  args.insert(args.end(), reports.begin(), reports.end());
  return testing::run_cli(dir, args);
}

// The body rows of the merged trade table in a written page: label -> text.
std::vector<std::map<std::string, std::string>> trade_rows(const std::string& page) {
  // This is a plain text search, not a parser: it relies on the th, tr and td tags of this table
  // having no attributes. Only the first table with this exact opening tag is read.
  std::vector<std::map<std::string, std::string>> rows;
  std::size_t table = page.find("<table border=\"0\" class=\"merged-history-table\">");
  // A page without the table gives no rows, so the caller's check of the row count reports it.
  if (table == std::string::npos) return rows;
  std::size_t end = page.find("</table>", table);
  std::vector<std::string> labels;
  std::size_t body = page.find("<tbody>", table);
  // Headings are collected only up to tbody. When no further heading exists, find returns npos,
  // the largest size value, so the same comparison also ends the loop.
  for (std::size_t p = page.find("<th>", table); p < body; p = page.find("<th>", p + 1))
    labels.push_back(page.substr(p + 4, page.find("</th>", p) - p - 4));
  // Starting at the body skips the heading row. The bound at the table's end keeps rows of later
  // tables on the page out of the result.
  for (std::size_t tr = page.find("<tr>", body); tr < end; tr = page.find("<tr>", tr + 1)) {
    std::map<std::string, std::string> row;
    std::size_t row_end = page.find("</tr>", tr);
    std::size_t i = 0;
    // Cells are matched to headings by position. A row with more cells than headings makes
    // labels.at throw, so a shifted table fails the test instead of filing text under a wrong
    // name.
    for (std::size_t td = page.find("<td>", tr); td < row_end; td = page.find("<td>", td + 1))
      row[labels.at(i++)] = page.substr(td + 4, page.find("</td>", td) - td - 4);
    rows.push_back(row);
  }
  return rows;
}

// Gives the text between a bold label and the next closing div. A missing label gives "(none)",
// which no formatted total equals, so comparing it with a real figure fails.
std::string total_after(const std::string& page, const std::string& label) {
  std::size_t p = page.find("<strong>" + label + "</strong> ");
  if (p == std::string::npos) return "(none)";
  // 18 is the markup around the label: 8 characters for the opening strong tag and 10 for the
  // closing one with its space. label.size() counts bytes, as find does, so Japanese labels work
  // too.
  p += label.size() + 18;
  return page.substr(p, page.find("</div>", p) - p);
}

// The expected set of tickets is built by reading each statement on its own through the engine.
// The program's JSON and its written page are then both held against that set.
TEST(CliMerge, OverlappingStatementsEndToEnd) {
  TALLYFOLD_REQUIRE_FIXTURES();
  TempDir dir;
  const std::string plain = fixture("statement_en_plain_jpy_cancelled_lf.htm");
  const std::string detailed = fixture("statement_en_detailed_jpy_jp225_partial_cancelled_lf.htm");
  const std::string output = dir.file("out/merged.html");
  MergeRun run = run_merge(dir, output, {plain, detailed});
  ASSERT_EQ(run.status, 0) << run.err;

  // Trades of each statement, read on their own.
  std::set<std::string> expected;
  std::size_t counts[2];
  for (int i = 0; i < 2; ++i) {
    // Index 0 is the plain statement and 1 the detailed one, the order in which they were given to
    // the program, so counts[i] can be compared with per_file_rows below.
    auto t = engine::_normalize_history_columns(engine::_read_history_table_from_html(i ? detailed : plain));
    counts[i] = t.row_count();
    // Inserting into one set drops the tickets both statements share, which leaves the union the
    // merge should produce. std::get throws if a ticket cell holds something other than text.
    for (const auto& c : t.find("Ticket")->cells) expected.insert(std::get<std::string>(c));
  }

  nlohmann::json result = nlohmann::json::parse(run.out);
  EXPECT_EQ(result["rows"], expected.size());
  EXPECT_EQ(result["output"], output);
  EXPECT_EQ(result["inject_method"], "after_history");
  EXPECT_EQ(result["base"], "first_report");
  // The program's keys are normalised paths, so the test must put its own paths through the same
  // function before looking them up.
  EXPECT_EQ(result["per_file_rows"][engine::normalize_path(plain)], counts[0]);
  EXPECT_EQ(result["per_file_rows"][engine::normalize_path(detailed)], counts[1]);
  EXPECT_EQ(result["per_file_rows"].size(), 2u);
  // Makes sure the two statements really share trades. Without an overlap, a merge that merely put
  // the lists one after the other would pass every count above.
  EXPECT_LT(expected.size(), counts[0] + counts[1]);

  const std::string page = testing::read_page(output);
  auto rows = trade_rows(page);
  ASSERT_EQ(rows.size(), expected.size());
  std::set<std::string> seen;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // insert reports false in its second member when the ticket is already there, so a trade
    // written twice is caught at its row.
    EXPECT_TRUE(seen.insert(rows[i]["Ticket"]).second) << "ticket twice: " << rows[i]["Ticket"];
    // 16 characters is the length of a time such as 2021-02-03 04:05. With the year first and a
    // fixed width, comparing the texts below is the same as comparing the times.
    ASSERT_EQ(rows[i]["Close Time"].size(), 16u) << i;
    // The first row has no predecessor. Equal times are allowed, since several trades can close
    // within one minute.
    if (i) {
      EXPECT_LE(rows[i - 1]["Close Time"], rows[i]["Close Time"]) << i;
    }
  }
  EXPECT_EQ(seen, expected);
  // The running total's last value is the total of all profits.
  EXPECT_EQ(total_after(page, "総損益:"), total_after(page, "累積損益(最終):"));
  // Ties the totals to a real row. The comparison above alone would also hold if both labels were
  // missing and each gave "(none)".
  EXPECT_EQ(total_after(page, "総損益:"), rows.back()["Cum Profit"]);
  EXPECT_EQ(total_after(page, "取引件数:"), engine::format_count(rows.size()));
  // The block follows the first report's trade table; the rest of the page is kept.
  EXPECT_NE(page.find("</table>\n<section id=\"merged-section\""), std::string::npos);
  EXPECT_NE(page.find("Summary:"), std::string::npos);
}

// Both statements list the same trades, so merging them must give the count of one, not the sum.
// Each file still reports its full count in per_file_rows, because that is taken before duplicates
// are dropped.
TEST(CliMerge, PlainAndDetailedStatementOfOneAccount) {
  TALLYFOLD_REQUIRE_FIXTURES();
  TempDir dir;
  const std::string plain = fixture("statement_en_plain_gbk_comments_startrader.htm");
  const std::string detailed = fixture("statement_en_detailed_gbk_comments_startrader.htm");
  MergeRun run = run_merge(dir, dir.file("m.html"), {detailed, plain});
  ASSERT_EQ(run.status, 0) << run.err;
  nlohmann::json result = nlohmann::json::parse(run.out);
  std::size_t each = result["per_file_rows"][engine::normalize_path(plain)];
  // Guards the comparisons below: with no trades read at all, 0 would equal 0 and the test would
  // pass without showing anything.
  EXPECT_GT(each, 0u);
  EXPECT_EQ(result["per_file_rows"][engine::normalize_path(detailed)], each);
  EXPECT_EQ(result["rows"], each);
  EXPECT_EQ(trade_rows(read_bytes(dir.file("m.html"))).size(), each);
}

// The page as libxml2 reads it without being told its encoding, as a
// browser does: the encoding it settled on and the text of the page.
struct ReadPage {
  // The encoding is kept in lower case. "(unparsed)" stands for a page libxml2 gave no document
  // for, and "(none)" for a document without an encoding.
  std::string encoding, text;
};
ReadPage read_as_browser(const std::string& page) {
  // The two null arguments are the address and the encoding. Leaving the encoding null makes
  // libxml2 take it from the page itself, which is what the test wants to see. The flags let it
  // carry on past bad markup, keep it quiet and forbid network access.
  htmlDocPtr doc =
      htmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, nullptr,
                     HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  if (!doc) return {"(unparsed)", ""};
  ReadPage out{doc->encoding ? reinterpret_cast<const char*>(doc->encoding) : "(none)", ""};
  // xmlNodeGetContent returns a new string that the caller owns, so it is copied into out.text and
  // then freed apart from the document.
  xmlChar* text = xmlNodeGetContent(xmlDocGetRootElement(doc));
  if (text) out.text = reinterpret_cast<const char*>(text);
  xmlFree(text);
  xmlFreeDoc(doc);
  // Encoding names differ in letter case, so they are lowered before the comparison with "utf-8".
  // The cast to unsigned char is needed because tolower is undefined for negative char values.
  for (char& c : out.encoding) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Each base page is checked three ways: the bytes are valid UTF-8, a reader that is told nothing
// settles on UTF-8, and both a text of the base and the heading of the added block read correctly.
// The last check catches a page that declares one encoding but mixes in bytes of another.
TEST(CliMerge, WrittenPageIsUtf8AndSaysSo) {
  TALLYFOLD_REQUIRE_FIXTURES();
  TempDir dir;
  struct Case {
    const char* base;
    const char* text;  // a text of the base that must survive, as UTF-8
  };
  const Case cases[] = {
      {"statement_ja_cp932_fxtf_detailed_5trades.htm", "決済情報:"},
      {"tester_ja_cp932_usdjpy_m5_36trades_b1367_titanfx_BROWSER_RESAVED.html", "通貨ペア"},
      {"statement_en_detailed_small_16closed_cancelled.htm", "Un-official Statement"},
  };
  for (const Case& c : cases) {
    // Each case writes to a file of its own, named after its base, so no case can read the page of
    // an earlier one.
    const std::string out = dir.file(std::string(c.base) + ".html");
    MergeRun run = run_merge(dir, out, {fixture(c.base)});
    ASSERT_EQ(run.status, 0) << c.base << ": " << run.err;
    const std::string page = read_bytes(out);
    EXPECT_TRUE(engine::is_valid_utf8(page)) << c.base;
    ReadPage read = read_as_browser(page);
    EXPECT_EQ(read.encoding, "utf-8") << c.base;
    EXPECT_NE(read.text.find(c.text), std::string::npos) << c.base;
    EXPECT_NE(read.text.find("合算レポート（自動生成）"), std::string::npos) << c.base;
  }
}

// Needs no fixtures: a report with one trade and a template holding nothing but the two markers
// are enough to follow the successful path and the failures.
TEST(CliMerge, TemplateAndFailures) {
  TempDir dir;
  const std::string report = dir.file("r.htm");
  write_bytes(report,
              "<table><tr><td>Ticket</td><td>Close Time</td><td>Item</td><td>Profit</td></tr>"
              "<tr><td>5</td><td>2021.02.03 04:05:06</td><td>gold</td><td>12.5</td></tr></table>");
  write_bytes(dir.file("t.html"), "<body><!-- MERGED_TABLE_START --><!-- MERGED_TABLE_END --></body>");

  MergeRun ok = run_merge(dir, dir.file("o.html"), {report}, dir.file("t.html"));
  ASSERT_EQ(ok.status, 0) << ok.err;
  nlohmann::json result = nlohmann::json::parse(ok.out);
  EXPECT_EQ(result["inject_method"], "marker");
  EXPECT_EQ(result["base"], "template");
  EXPECT_EQ(result["rows"], 1);
  auto rows = trade_rows(read_bytes(dir.file("o.html")));
  ASSERT_EQ(rows.size(), 1u);
  // The report gives 2021.02.03 04:05:06; the table writes dashes and drops the seconds. In the
  // same way the profit 12.5 is written with two decimals, as 12.50.
  EXPECT_EQ(rows[0]["Close Time"], "2021-02-03 04:05");
  EXPECT_EQ(rows[0]["Profit"], "12.50");

  // A good report comes first on purpose: one unreadable report must fail the whole run rather
  // than be left out of the merge.
  MergeRun missing = run_merge(dir, dir.file("x.html"), {report, dir.file("gone.htm")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("gone.htm"), std::string::npos) << missing.err;
  MergeRun bad_template = run_merge(dir, dir.file("x.html"), {report}, dir.file("gone.html"));
  EXPECT_EQ(bad_template.status, 1);
  // Both failing runs above were given x.html, so this one check shows that neither a missing
  // report nor a missing template leaves a page behind.
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.html")));
  // No reports at all is a mistake in the command line and gives status 2, while files that cannot
  // be read give status 1.
  MergeRun none = run_merge(dir, dir.file("x.html"), {});
  EXPECT_EQ(none.status, 2);
}

// Counts matches that do not overlap, since each search resumes after the whole of the last match.
// The text searched for must not be empty, or the position would never move on.
std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
  return n;
}

// Deposits of 1.7e308 are numbers, but two of them add up beyond the largest
// one: the starting capital (初期証拠金) read "inf". It is unknown instead, and
// the figures that need it are not shown.
TEST(CliMerge, DepositsBeyondTheRangeLeaveTheCapitalUnknown) {
  TALLYFOLD_REQUIRE_FIXTURES();
  TempDir dir;
  std::string page = testing::read_bytes(fixture("statement_en_detailed_small_16closed_cancelled.htm"));
  const std::string deposit = "<td class=mspt>1 000.00</td></tr>";
  // Finds the deposit row by its last cell. If the fixture no longer holds this exact text, the
  // test stops here instead of cutting the page at a wrong place.
  const std::size_t at = page.find(deposit);
  ASSERT_NE(at, std::string::npos);
  // Searches backwards from the amount to the start of its own table row, so that the whole row
  // can be copied.
  const std::size_t row = page.rfind("<tr", at);
  std::string line = page.substr(row, at + deposit.size() - row);
  // The 8 characters of "1 000.00" become 17 followed by 307 zeros, a number of 309 digits equal
  // to 1.7e308. That still fits a double, whose largest value is about 1.8e308, but twice as much,
  // 3.4e308, does not.
  line.replace(line.find("1 000.00"), 8, "17" + std::string(307, '0'));
  // Writes the changed row twice in place of the original one, which gives the two deposits whose
  // sum overflows.
  page.replace(row, at + deposit.size() - row, line + line);
  const std::string report = dir.file("deposits.htm"), output = dir.file("report.html");
  testing::write_bytes(report, page);
  MergeRun run = testing::run_cli(dir, {"merge", "--standalone", "-o", output, report});
  ASSERT_EQ(run.status, 0) << run.err;
  nlohmann::json result = nlohmann::json::parse(run.out);
  EXPECT_TRUE(result["summary"]["USD"]["starting_capital"].is_null()) << result["summary"]["USD"];
  // Searches the whole page, so the overflow must not show up in any figure derived from the
  // capital either. It also means the page's own texts and styles must not contain these three
  // letters.
  EXPECT_EQ(testing::read_bytes(output).find("inf"), std::string::npos);
}

// The built-in page: only the report, its own styles, nothing to fetch; the
// JSON's "summary" gives every currency's figures under exactly these keys.
TEST(CliMerge, StandalonePageAndSummaryPerCurrency) {
  // Two statements in different currencies go through the built-in page. Their trades are only
  // added up as counts; every money figure is checked within its own currency.
  TALLYFOLD_REQUIRE_FIXTURES();
  TempDir dir;
  const testing::StatementFixture& jpy_facts =
      testing::statement_fixture("statement_en_plain_jpy_cancelled_lf.htm");
  const testing::StatementFixture& usd_facts =
      testing::statement_fixture("statement_en_detailed_small_16closed_cancelled.htm");
  const std::string jpy = fixture(jpy_facts.file);
  const std::string usd = fixture(usd_facts.file);
  const std::string output = dir.file("report.html");
  MergeRun run = testing::run_cli(dir, {"merge", "--standalone", "-o", output, jpy, usd});
  ASSERT_EQ(run.status, 0) << run.err;
  nlohmann::json result = nlohmann::json::parse(run.out);
  EXPECT_EQ(result["base"], "builtin_page");
  EXPECT_EQ(result["rows"], jpy_facts.trades + usd_facts.trades);
  ASSERT_EQ(result["summary"].size(), 2u);
  const std::vector<std::string> keys = {"trades",
                                         "net_profit",
                                         "gross_profit",
                                         "gross_loss",
                                         "profit_factor",
                                         "expected_payoff",
                                         "profit_trades",
                                         "loss_trades",
                                         "largest_profit",
                                         "largest_loss",
                                         "average_profit",
                                         "average_loss",
                                         "max_consecutive_wins",
                                         "max_consecutive_losses",
                                         "maximal_consecutive_profit",
                                         "maximal_consecutive_loss",
                                         "long",
                                         "short",
                                         "max_drawdown",
                                         "max_drawdown_percent",
                                         "recovery_factor",
                                         "starting_capital",
                                         "monthly"};
  for (const char* currency : {"JPY", "USD"}) {
    SCOPED_TRACE(currency);
    const nlohmann::json& g = result["summary"][currency];
    std::vector<std::string> got;
    for (auto it = g.begin(); it != g.end(); ++it) got.push_back(it.key());
    // Compared as sets because nlohmann::json hands keys back sorted, so the order in which the
    // program wrote them cannot be seen here. A key added to or removed from the program's output
    // must be changed in this list too.
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), std::set<std::string>(keys.begin(), keys.end()));
    EXPECT_EQ(got.size(), keys.size());
  }
  // Closed Trade P/L of each statement; numbers unrounded.
  EXPECT_NEAR(result["summary"]["JPY"]["net_profit"].get<double>(), jpy_facts.closed_trade_pl, 0.005);
  // The tolerance is half of the second decimal, so an unrounded sum of floating-point profits
  // still matches the total the statement prints.
  EXPECT_NEAR(result["summary"]["USD"]["net_profit"].get<double>(), usd_facts.closed_trade_pl, 0.005);
  EXPECT_EQ(result["summary"]["USD"]["trades"], usd_facts.trades);
  EXPECT_EQ(result["summary"]["USD"]["starting_capital"], *usd_facts.starting_capital);
  EXPECT_EQ(result["summary"]["USD"]["max_consecutive_wins"].size(), 2u);
  // Monthly nets add up to the net profit.
  double months = 0;
  for (auto& [key, value] : result["summary"]["JPY"]["monthly"].items()) {
    // Seven characters is the length of a year and month such as 2021-02.
    EXPECT_EQ(key.size(), 7u) << key;
    months += value.get<double>();
  }
  EXPECT_NEAR(months, jpy_facts.closed_trade_pl, 0.005);

  const std::string page = read_bytes(output);
  // rfind with position 0 can only match at the very start, so this tests that the page begins
  // with the doctype and nothing stands before it.
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(page.find("size: A4 landscape"), std::string::npos);
  EXPECT_NE(page.find("font-variant-numeric: tabular-nums"), std::string::npos);
  // These are the ways a page could load something from outside. The search runs on a copy from
  // which the SVG namespace declarations have been removed, because their text would match one of
  // the entries.
  for (const char* banned : {"<script", "<link", "@import", "url(", "src=", "http://", "https://"}) {
    // The SVG namespace is a name, not a resource.
    std::string rest = page;
    // Removes every such declaration, not just the first. 34 is its full length: 7 characters up
    // to and including the opening quote, 26 for the name and 1 for the closing quote.
    for (std::size_t p; (p = rest.find("xmlns=\"http://www.w3.org/2000/svg\"")) != std::string::npos;)
      rest.erase(p, 34);
    EXPECT_EQ(rest.find(banned), std::string::npos) << banned;
  }
  // Nothing of the first report's page, and a warning naming both currencies.
  EXPECT_EQ(page.find("Summary:"), std::string::npos);
  EXPECT_NE(page.find("merged-warning"), std::string::npos);
  EXPECT_NE(page.find("JPY、USD"), std::string::npos);
  EXPECT_NE(page.find("<h2 class=\"merged-currency\">通貨: JPY</h2>"), std::string::npos);
  // The class "neg" is part of the expected text, so this also checks that a net loss is marked as
  // one. The fixture's total must therefore stay negative.
  EXPECT_NE(page.find(std::string("<th>純益</th><td class=\"num neg\">") + jpy_facts.closed_trade_pl_text +
                      "</td>"),
            std::string::npos);
  // Each currency's per-symbol summary counts its own trades.
  EXPECT_EQ(page.find(">nan<"), std::string::npos);
  // One heading for each of the two currencies; a single summary over both would mix their trades.
  EXPECT_EQ(occurrences(page, "<h3 class=\"merged-section-sub\">銘柄別サマリー</h3>"), 2u);
  // The page speaks Japanese: the trade table's headings too.
  EXPECT_NE(page.find("<th>チケット</th>" + testing::kPageLineEnd + "      <th>オープン時間</th>"),
            std::string::npos);
  // The English headings must be absent as well, or a page carrying both sets would pass the check
  // above.
  EXPECT_EQ(page.find("<th>Ticket</th>"), std::string::npos);
  EXPECT_EQ(page.find("<th>Item</th>"), std::string::npos);
  // Without --standalone the block still goes into the first report, with
  // the English headings.
  MergeRun placed = testing::run_cli(dir, {"merge", "-o", dir.file("placed.html"), jpy});
  ASSERT_EQ(placed.status, 0) << placed.err;
  EXPECT_EQ(nlohmann::json::parse(placed.out)["base"], "first_report");
  EXPECT_NE(read_bytes(dir.file("placed.html")).find("Summary:"), std::string::npos);
  EXPECT_NE(read_bytes(dir.file("placed.html"))
                .find("<th>Ticket</th>" + testing::kPageLineEnd + "      <th>Open Time</th>"),
            std::string::npos);
  // --standalone and --template exclude each other.
  MergeRun both =
      testing::run_cli(dir, {"merge", "--standalone", "--template", jpy, "-o", dir.file("b.html"), usd});
  EXPECT_EQ(both.status, 2);
}

// A tester report states no currency: merged with a dollar account it stays
// apart, named on the page, until --currency states it; "reports" gives each
// report's own figures in the listed order.
TEST(CliMerge, CurrenciesAreStatedNeverGuessed) {
  // Takes one tester report that states no currency, one report in dollars and one tester report
  // without trades. The same three files run under different --currency options, and only the
  // grouping and the wording on the page may change.
  TALLYFOLD_REQUIRE_FIXTURES();
  TempDir dir;
  const testing::TesterFixture& tester_facts =
      testing::tester_fixture("tester_en_eurusd_15trades_b1340_xm.htm");
  const testing::Mt5Fixture& usd_facts =
      testing::mt5_fixture("mt5_tester_en_xauusd_145trades_b6104_metaquotesdemo.html");
  const testing::TesterFixture& empty_facts =
      testing::tester_fixture("tester_ja_cp932_usdjpy_m5_0trades_b1441_rakuten_lf.htm");
  const std::string tester = fixture(tester_facts.file);
  const std::string usd = fixture("../mt5/" + usd_facts.file);
  const std::string empty = fixture(empty_facts.file);
  const std::string output = dir.file("report.html");
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::vector<std::string> groups;           // in order
    std::vector<std::string> tester_currency;  // "reports"[0]["currency"]; empty: null
    bool named_on_the_page;
  } cases[] = {
      {"nothing stated", {}, {"unknown", "USD"}, {}, true},
      {"the file's currency", {"--currency", tester + "=JPY"}, {"JPY", "USD"}, {"JPY"}, false},
      {"every silent report's", {"--currency", "USD"}, {"USD"}, {"USD"}, false},
  };
  // A --currency value with a file name settles that one report, while a bare code settles all
  // that state none. In the second case the report without trades stays silent, yet it adds
  // neither a group nor a note. In the third, the tester report joins the dollar group, so one
  // group is left.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"merge", "--standalone", "-o", output};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {tester, usd, empty});
    MergeRun run = testing::run_cli(dir, args);
    ASSERT_EQ(run.status, 0) << run.err;
    // ordered_json keeps the keys as written. Plain json would sort them, and since capital
    // letters sort before small ones, the first case would read USD, unknown instead of unknown,
    // USD.
    nlohmann::ordered_json result = nlohmann::ordered_json::parse(run.out);
    std::vector<std::string> groups;
    for (auto it = result["summary"].begin(); it != result["summary"].end(); ++it) groups.push_back(it.key());
    EXPECT_EQ(groups, c.groups) << "a report without trades forms no group";
    const nlohmann::ordered_json& reports = result["reports"];
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0]["name"], tester_facts.file);
    // An empty expectation stands for JSON null: the report must still be listed, with its
    // currency given as unknown rather than left out.
    if (c.tester_currency.empty())
      EXPECT_TRUE(reports[0]["currency"].is_null());
    else
      EXPECT_EQ(reports[0]["currency"], c.tester_currency[0]);
    EXPECT_EQ(reports[0]["trades"], tester_facts.trades);
    EXPECT_NEAR(reports[0]["net_profit"].get<double>(), tester_facts.net, 0.005);
    EXPECT_EQ(reports[1]["currency"], usd_facts.currency);
    EXPECT_EQ(reports[1]["trades"], usd_facts.trades);
    EXPECT_EQ(reports[2]["trades"], empty_facts.trades);
    // The figures each report prints about itself.
    const nlohmann::ordered_json& own = reports[0]["own"];
    EXPECT_EQ(own["starting_capital"], tester_facts.deposit);
    // The two pairs run in opposite orders: the maximal drawdown gives the amount first and then
    // the percentage, the relative one the percentage first. Here both describe the same fall of
    // 100.17, or 10.53 percent.
    EXPECT_EQ(own["drawdown_maximal"], nlohmann::ordered_json::array({100.17, 10.53}));
    EXPECT_EQ(own["drawdown_relative"], nlohmann::ordered_json::array({10.53, 100.17}));
    // A figure the report does not print is left out of "own" altogether. The dollar report below
    // does print one, so its key is there.
    EXPECT_FALSE(own.contains("recovery_factor"));
    EXPECT_EQ(reports[1]["own"]["equity_drawdown_maximal"], nlohmann::ordered_json::array({176.16, 5.84}));
    EXPECT_EQ(reports[1]["own"]["recovery_factor"], 0.07);

    const std::string page = read_bytes(output);
    // Compares two truth values, so the note must appear when nothing is stated and must be gone
    // once a currency is.
    EXPECT_EQ(
        page.find("通貨の記載がないレポート: tester_en_eurusd_15trades_b1340_xm.htm（") != std::string::npos,
        c.named_on_the_page);
    // The report without trades is not named in any of the cases, since it has no money figures
    // whose currency could matter.
    EXPECT_EQ(page.find("tester_ja_cp932_usdjpy_m5_0trades_b1441_rakuten_lf.htm（"), std::string::npos);
    EXPECT_NE(page.find("<th>レポート記載</th>"), std::string::npos);
    EXPECT_NE(page.find("最大ドローダウン 100.17 (10.53%)／相対ドローダウン 10.53% (100.17)"),
              std::string::npos);
    EXPECT_NE(page.find("有効証拠金 最大ドローダウン 176.16 (5.84%)"), std::string::npos);
    const bool warned = page.find("<p class=\"merged-warning\">") != std::string::npos;
    // The warning about mixed currencies must appear exactly when there is more than one group; a
    // single group must not bring it up.
    EXPECT_EQ(warned, c.groups.size() > 1);
    // The page names the group of silent reports in the reader's words.
    if (c.groups.size() > 1) {
      // Builds the list the warning should show, in the order of the groups. The first case gives
      // 通貨不明、USD, the second JPY、USD.
      std::string names;
      for (const std::string& group : c.groups) {
        const std::string shown = group == "unknown" ? "通貨不明" : group;
        names += (names.empty() ? "" : "、") + shown;
        EXPECT_NE(page.find("<h2 class=\"merged-currency\">通貨: " + shown + "</h2>"), std::string::npos)
            << group;
      }
      EXPECT_NE(page.find("が含まれています（" + names + "）"), std::string::npos) << names;
    }
    // "unknown" is a key of the JSON only, and the page must not show it anywhere, styles and
    // class names included.
    EXPECT_EQ(page.find("unknown"), std::string::npos);
  }

  // Usage errors: a file not among the reports, a code that is not one, two
  // codes for every report.
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--currency", dir.file("other.htm") + "=JPY"},
        std::vector<std::string>{"--currency", tester + "=<b>"},
        std::vector<std::string>{"--currency", "JPY", "--currency", "USD"}}) {
    std::vector<std::string> args = {"merge", "--standalone", "-o", output};
    args.insert(args.end(), options.begin(), options.end());
    // The tester report is the only one passed, so the first set of options names a file that is
    // not on the command line.
    args.push_back(tester);
    MergeRun run = testing::run_cli(dir, args);
    EXPECT_EQ(run.status, 2) << options.back();
    EXPECT_NE(run.err.find("--currency"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace tallyfold

namespace tallyfold {
namespace {

// The three yen backtests of the fixtures, stated as JPY.
const char* const kYenBacktests[] = {"tester_ja_cp932_usdjpy_h1_1046trades_b1296_rakuten.htm",
                                     "tester_ja_cp932_usdjpy_m5_36trades_b1367_titanfx_lf.htm",
                                     "tester_ja_cp932_usdjpy_m5_667trades_b1367_landfx_lf.htm"};

// One trade as this file reads it back from the merged table.
struct YenTrade {
  // report is the index into the merged reports, which follows the order on the command line.
  // place is the row within that report and indexes its balance_nets.
  std::size_t report, place;
  double net, size;
  engine::Timestamp open, close;
};

// A date as a day number, through the standard calendar (not the engine's).
long day_number(const engine::Timestamp& t) {
  using namespace std::chrono;
  // Days are counted from 1 January 1970, which is day 0, so 2 January is day 1. Consecutive dates
  // differ by one even across months and years, which the weekday loops below depend on.
  return static_cast<long>(
      sys_days(year_month_day(year(t.year), month(t.month), day(t.day))).time_since_epoch().count());
}
// Seconds on the clock the time is written in, with no zone applied. 1970-01-02 01:00:00 gives
// 86400 + 3600 = 90000. Only order and differences are used, so the starting point does not
// matter.
long seconds_at(const engine::Timestamp& t) {
  return day_number(t) * 86400L + t.hour * 3600 + t.minute * 60 + t.second;
}
// 0 Monday .. 6 Sunday.
int day_of_week(long day) {
  using namespace std::chrono;
  // iso_encoding counts Monday as 1 and Sunday as 7, so taking one away gives 0 to 6. Day 0, a
  // Thursday, gives 3.
  return static_cast<int>(std::chrono::weekday(sys_days(days(day))).iso_encoding()) - 1;
}

// The rules of the portfolio figures read plainly, on the trades of the
// merged table (written apart from the engine's own functions).
struct Independent {
  static std::optional<double> correlation(const std::map<long, double>& a, const std::map<long, double>& b) {
    // The common period runs from the later of the two first days to the earlier of the two last
    // days. Both maps must hold at least one day. If the periods do not meet, from is greater than
    // to, no day is kept and the result is empty.
    const long from = std::max(a.begin()->first, b.begin()->first);
    const long to = std::min(a.rbegin()->first, b.rbegin()->first);
    // A set, so that a day on which both reports closed trades counts once. Days on which neither
    // did are not part of the sample.
    std::set<long> days;
    for (const auto* m : {&a, &b})
      for (const auto& [d, net] : *m)
        if (d >= from && d <= to) days.insert(d);
    if (days.size() < 20) return std::nullopt;
    std::vector<double> x, y;
    for (long d : days) {
      // A day on which only one report closed a trade counts as a net of 0 for the other. This
      // keeps x and y the same length and in step.
      x.push_back(a.count(d) ? a.at(d) : 0.0);
      y.push_back(b.count(d) ? b.at(d) : 0.0);
    }
    const double n = static_cast<double>(x.size());
    const double mx = std::accumulate(x.begin(), x.end(), 0.0) / n,
                 my = std::accumulate(y.begin(), y.end(), 0.0) / n;
    double sxy = 0, sxx = 0, syy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      sxy += (x[i] - mx) * (y[i] - my);
      sxx += (x[i] - mx) * (x[i] - mx);
      syy += (y[i] - my) * (y[i] - my);
    }
    // A report whose daily net never changes has no spread, and the coefficient would divide by
    // zero.
    if (sxx == 0 || syy == 0) return std::nullopt;
    return sxy / std::sqrt(sxx * syy);
  }

  // Sharpe, Sortino, CAGR, Calmar of trades in closing sequence.
  static std::array<double, 4> ratios(const std::vector<YenTrade>& trades, double capital) {
    std::map<long, double> daily;
    // All three start at 0, meaning the starting capital itself is the first peak, so a loss on
    // the very first trade already counts as a drawdown.
    double running = 0, peak = 0, worst = 0, worst_percent = 0;
    for (const YenTrade& t : trades) {
      daily[day_number(t.close)] += t.net;
      running += t.net;
      peak = std::max(peak, running);
      // The percentage belongs to the largest fall in money and is not a maximum of its own. With
      // a capital of 1000 and nets of +200 and -300, the peak is 200, the fall 300 and the
      // percentage 300 / 1200 * 100 = 25.
      if (peak - running > worst) {
        worst = peak - running;
        worst_percent = worst / (capital + peak) * 100;
      }
    }
    std::map<long, double> weekdays;  // the weekend's net on the Friday before
    // Saturday is 5 and Sunday 6, so they go back one and two days, both to Friday. The sum
    // matters because Friday may already have a net of its own.
    for (const auto& [d, net] : daily) weekdays[day_of_week(d) >= 5 ? d - (day_of_week(d) - 4) : d] += net;
    std::vector<double> r;
    double balance = capital;
    // Walks through every weekday from the first to the last, not just those with trades: a quiet
    // day is a return of 0 and lowers both the mean and the spread.
    for (long d = weekdays.begin()->first; d <= weekdays.rbegin()->first; ++d) {
      if (day_of_week(d) >= 5) continue;
      const double net = weekdays.count(d) ? weekdays.at(d) : 0.0;
      // The return is measured against the balance before the day's net is added, so this line
      // must come before the balance moves on.
      r.push_back(net / balance);
      balance += net;
    }
    const double n = static_cast<double>(r.size());
    const double mean = std::accumulate(r.begin(), r.end(), 0.0) / n;
    double var = 0, down = 0;
    // var gathers squared distances from the mean, while down gathers the squares of the negative
    // returns only, gains counting as 0.
    for (double x : r) var += (x - mean) * (x - mean), down += std::min(x, 0.0) * std::min(x, 0.0);
    // Taken from the actual closing days, before weekend nets were moved to Friday. The trades
    // must close on at least two different days, or the yearly growth below has no period to work
    // with.
    const double days = static_cast<double>(daily.rbegin()->first - daily.begin()->first);
    const double cagr = std::pow((capital + running) / capital, 365.25 / days) - 1;
    // Sharpe divides by n - 1, but Sortino by all n days, not just the losing ones. Both are
    // scaled to a year by the square root of 252 trading days. The trades must include a losing
    // day and a drawdown, or a divisor would be zero.
    return {mean / std::sqrt(var / (n - 1)) * std::sqrt(252.0), mean / std::sqrt(down / n) * std::sqrt(252.0),
            cagr, cagr / (worst_percent / 100)};
  }

  // The most trades and size open at once, tried at every opening moment
  // (a maximum starts at one), and the first such moment.
  static std::tuple<std::size_t, std::string, double, std::string> at_once(
      const std::vector<YenTrade>& trades) {
    std::vector<long> opens;
    for (const YenTrade& t : trades) opens.push_back(seconds_at(t.open));
    std::sort(opens.begin(), opens.end());
    std::size_t most = 0;
    double largest = 0;
    long most_at = 0, largest_at = 0;
    // A trade counts from its opening second up to, but not including, its closing second. If one
    // trade closes at 11:00 and another opens at 11:00, only the second counts then. A trade that
    // opens and closes in the same second is not counted at all.
    for (long s : opens) {
      std::size_t count = 0;
      double size = 0;
      for (const YenTrade& t : trades)
        if (seconds_at(t.open) <= s && s < seconds_at(t.close)) ++count, size += t.size;
      // The opening moments are sorted and only a strictly larger count replaces the old one, so
      // the earliest of several equal maxima keeps its time.
      if (count > most) most = count, most_at = s;
      // Sums of sizes carry small rounding differences. Without the margin, an equal total added
      // up in another order could look larger and move the reported time to a later moment.
      if (size > largest + 1e-9) largest = size, largest_at = s;
    }
    // Turns the second back into text through a trade that opened then. If none did, as with an
    // empty trade list, the text is empty.
    auto text = [&](long s) {
      for (const YenTrade& t : trades)
        if (seconds_at(t.open) == s) return engine::format_timestamp_seconds(t.open);
      return std::string();
    };
    return {most, text(most_at), largest, text(largest_at)};
  }
};

// Adds --currency JPY to every run, since the yen backtests get their currency from the command
// line. Tests that compare pages must pass different output names, or the second run overwrites
// the first.
nlohmann::json portfolio_run(const TempDir& dir, const std::vector<std::string>& options,
                             const std::vector<std::string>& reports,
                             const std::string& output = "out.html") {
  std::vector<std::string> args = {"merge", "--standalone", "-o", dir.file(output), "--currency", "JPY"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), reports.begin(), reports.end());
  const MergeRun run = testing::run_cli(dir, args);
  // EXPECT is used because the fatal gtest checks need a function that returns void. If a failed
  // run printed no JSON, the parse below throws and ends the test.
  EXPECT_EQ(run.status, 0) << run;
  return nlohmann::json::parse(run.out);
}

// The program's JSON comes from one run, while the trades come from merging the same files inside
// the test. Everything expected is worked out from those trades by Independent, so only the merge
// itself is shared with the engine, not the formulas.
TEST(CliMergePortfolio, ThreeYenBacktestsEqualAnIndependentComputation) {
  TALLYFOLD_REQUIRE_FIXTURES();
  TempDir dir;
  std::vector<std::string> paths;
  for (const char* f : kYenBacktests) paths.push_back(fixture(f));
  const nlohmann::json all = portfolio_run(dir, {}, paths);
  ASSERT_TRUE(all["portfolio"].contains("JPY"));
  const nlohmann::json& p = all["portfolio"]["JPY"];
  // Exactly these keys (the parsed object holds them sorted).
  std::set<std::string> keys;
  for (const auto& [key, value] : p.items()) keys.insert(key);
  EXPECT_EQ(keys, (std::set<std::string>{"reports", "correlation", "ratios", "report_ratios", "monte_carlo",
                                         "monte_carlo_days", "concurrency"}));
  std::set<std::string> mc_keys;
  for (const auto& [key, value] : p["monte_carlo"].items()) mc_keys.insert(key);
  EXPECT_EQ(mc_keys, (std::set<std::string>{"runs", "seed", "skip", "ruin_level", "ruin_probability",
                                            "drawdown", "drawdown_percent", "net"}));
  for (const char* table : {"monte_carlo", "monte_carlo_days"})
    for (const char* figure : {"drawdown", "drawdown_percent", "net"})
      EXPECT_EQ(p[table][figure].size(), 4u) << table << figure;
  // Matrix rows and report ratios below are looked up by index, which is only right if the reports
  // are listed in the order given.
  for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(p["reports"][i], engine::normalize_path(paths[i]));

  // The trades as merged, each net from its report's running balance.
  engine::MergeSettings jpy;
  // Corresponds to the --currency JPY in portfolio_run, so that the merge inside the test treats
  // the reports as the program did.
  jpy.otherwise_currency = "JPY";
  const engine::MergedReports merged = engine::merge_reports_with_info(paths, jpy);
  const engine::HistoryTable& t = merged.table;
  std::vector<YenTrade> trades;
  for (std::size_t r = 0; r < t.row_count(); ++r) {
    YenTrade y;
    const std::string& source = std::get<std::string>(t.find("__source_file")->cells[r]);
    // Finds the report a row came from. The loop ends only on a match, so each source path in the
    // table must be spelled exactly like one in merged.reports.
    for (y.report = 0; merged.reports[y.report].path != source;) ++y.report;
    // The row number is stored in the table as a double and is turned back into an index here;
    // at() on the next line throws if it lies outside the report's nets.
    y.place = static_cast<std::size_t>(std::get<double>(t.find("__source_row")->cells[r]));
    y.net = merged.reports[y.report].info.balance_nets.at(y.place);
    y.size = std::get<double>(t.find("Size")->cells[r]);
    y.open = std::get<engine::Timestamp>(t.find("Open Time")->cells[r]);
    y.close = std::get<engine::Timestamp>(t.find("Close Time")->cells[r]);
    trades.push_back(y);
  }
  // Closing sequence: close time, then the report's order, then its own.
  std::sort(trades.begin(), trades.end(), [](const YenTrade& a, const YenTrade& b) {
    // Ties are settled all the way down to the row, because the running total, and with it the
    // peak and the drawdown, depends on the order of trades that close in the same second.
    return std::tuple(seconds_at(a.close), a.report, a.place) <
           std::tuple(seconds_at(b.close), b.report, b.place);
  });
  std::vector<std::vector<YenTrade>> of_report(paths.size());
  std::vector<std::map<long, double>> daily(paths.size());
  for (const YenTrade& y : trades) {
    // Filling these from the sorted list leaves each report's trades in closing order too, as
    // Independent::ratios needs.
    of_report[y.report].push_back(y);
    daily[y.report][day_number(y.close)] += y.net;
  }

  for (std::size_t i = 0; i < paths.size(); ++i)
    for (std::size_t j = 0; j < paths.size(); ++j) {
      SCOPED_TRACE(std::to_string(i) + "," + std::to_string(j));
      // A report against itself must be exactly 1, whatever its number of days; the rule of at
      // least 20 days applies only to pairs of different reports.
      const std::optional<double> expected = i == j ? 1.0 : Independent::correlation(daily[i], daily[j]);
      if (!expected) {
        EXPECT_TRUE(p["correlation"][i][j].is_null());
      } else {
        ASSERT_TRUE(p["correlation"][i][j].is_number());
        EXPECT_NEAR(p["correlation"][i][j].get<double>(), *expected, 1e-9);
      }
    }

  auto expect_ratios = [](const nlohmann::json& got, const std::array<double, 4>& expected) {
    // These names must stay in the order of the array that Independent::ratios returns.
    const char* names[] = {"sharpe", "sortino", "cagr", "calmar"};
    for (int k = 0; k < 4; ++k) {
      ASSERT_TRUE(got[names[k]].is_number()) << names[k];
      // The tolerance is absolute up to 1 and relative above it: an expected 0.2 may be off by
      // 1e-9, an expected 30 by 3e-8.
      EXPECT_NEAR(got[names[k]].get<double>(), expected[k], 1e-9 * std::max(1.0, std::fabs(expected[k])))
          << names[k];
    }
  };
  // Each report is measured against its own deposit, and the group against the sum of the
  // deposits, which is built up in the same loop.
  double capital = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const double deposit = testing::tester_fixture(kYenBacktests[i]).deposit;
    capital += deposit;
    SCOPED_TRACE(kYenBacktests[i]);
    expect_ratios(p["report_ratios"][i], Independent::ratios(of_report[i], deposit));
  }
  expect_ratios(p["ratios"], Independent::ratios(trades, capital));

  const auto [most, most_at, largest, largest_at] = Independent::at_once(trades);
  // The first opening moment of each maximum is compared as well, so a program that kept the last
  // of several equal moments would fail here.
  EXPECT_EQ(p["concurrency"]["max_trades"], most);
  EXPECT_EQ(p["concurrency"]["max_trades_at"], most_at);
  EXPECT_NEAR(p["concurrency"]["max_size"].get<double>(), largest, 1e-9);
  EXPECT_EQ(p["concurrency"]["max_size_at"], largest_at);

  // Stated capital: the ratios of the group follow it; the ruin level is
  // half of it unless stated.
  EXPECT_EQ(p["monte_carlo"]["ruin_level"].get<double>(), capital / 2);
  const nlohmann::json stated = portfolio_run(dir, {"--capital", "5000000", "--ruin", "4000000"}, paths);
  // The same trades with another capital: the day returns and percentages change although no net
  // does.
  expect_ratios(stated["portfolio"]["JPY"]["ratios"], Independent::ratios(trades, 5000000));
  EXPECT_EQ(stated["portfolio"]["JPY"]["monte_carlo"]["ruin_level"], 4000000.0);
  EXPECT_EQ(stated["summary"]["JPY"]["starting_capital"], 5000000.0);
}

// A multiplier of 0.5 on one report moves the group's net by half that
// report's net; its sizes halve, its prices and its starting capital stay.
TEST(CliMergePortfolio, AMultiplierScalesOneReportsMoney) {
  TALLYFOLD_REQUIRE_FIXTURES();
  TempDir dir;
  std::vector<std::string> paths;
  for (const char* f : kYenBacktests) paths.push_back(fixture(f));
  const nlohmann::json plain = portfolio_run(dir, {}, paths, "plain.html");
  const nlohmann::json half = portfolio_run(dir, {"--scale", paths[1] + "=0.5"}, paths, "half.html");
  const double report_net = plain["reports"][1]["net_profit"].get<double>();
  // With a net of 1000 in the scaled report, the group should lose 500 and everything else should
  // stay the same.
  EXPECT_NEAR(half["summary"]["JPY"]["net_profit"].get<double>(),
              plain["summary"]["JPY"]["net_profit"].get<double>() - report_net / 2, 1e-6);
  EXPECT_NEAR(half["reports"][1]["net_profit"].get<double>(), report_net / 2, 1e-6);
  // Compared exactly, not within a tolerance, because a report that is not named in --scale must
  // not be recomputed differently at all.
  EXPECT_EQ(half["reports"][0]["net_profit"], plain["reports"][0]["net_profit"]);
  EXPECT_EQ(half["summary"]["JPY"]["starting_capital"], plain["summary"]["JPY"]["starting_capital"]);
  // The report's trade rows on the page: sizes halved, prices as they were.
  const auto plain_rows = trade_rows(read_bytes(dir.file("plain.html")));
  const auto half_rows = trade_rows(read_bytes(dir.file("half.html")));
  // The loop below reads both lists by the same index, so they must be equally long.
  ASSERT_EQ(plain_rows.size(), half_rows.size());
  std::size_t halved = 0;
  for (std::size_t r = 0; r < plain_rows.size(); ++r) {
    EXPECT_EQ(plain_rows[r].at("オープン価格"), half_rows[r].at("オープン価格"));
    if (plain_rows[r].at("ロット") != half_rows[r].at("ロット")) ++halved;
  }
  // Matching the trade count of the scaled report exactly shows both that none of its rows was
  // missed and that no row of another report was changed.
  EXPECT_EQ(halved, testing::tester_fixture(kYenBacktests[1]).trades);
}

// The same seed gives the same page, byte for byte; another seed another
// Monte Carlo.
TEST(CliMergePortfolio, TheSameSeedGivesTheSamePage) {
  TALLYFOLD_REQUIRE_FIXTURES();
  TempDir dir;
  const std::vector<std::string> paths = {fixture(kYenBacktests[1]), fixture(kYenBacktests[2])};
  // Runs and skip are the same in all three calls, so the third differs from the others by its
  // seed alone.
  const nlohmann::json first = portfolio_run(dir, {"--runs", "3000", "--skip", "0.2"}, paths, "a.html");
  portfolio_run(dir, {"--runs", "3000", "--skip", "0.2"}, paths, "b.html");
  const nlohmann::json other =
      portfolio_run(dir, {"--runs", "3000", "--skip", "0.2", "--seed", "7"}, paths, "c.html");
  // Comparing whole files means the page must not contain anything that changes from run to run,
  // such as the time it was made or its own file name.
  EXPECT_EQ(read_bytes(dir.file("a.html")), read_bytes(dir.file("b.html")));
  EXPECT_NE(read_bytes(dir.file("a.html")), read_bytes(dir.file("c.html")));
  // This run was given no seed, so 1 is the default.
  EXPECT_EQ(first["portfolio"]["JPY"]["monte_carlo"]["seed"], 1);
  EXPECT_EQ(other["portfolio"]["JPY"]["monte_carlo"]["seed"], 7);
  // The pages could differ merely because each prints its seed. Different net figures show that
  // the seed really changes the draws.
  EXPECT_NE(first["portfolio"]["JPY"]["monte_carlo"]["net"], other["portfolio"]["JPY"]["monte_carlo"]["net"]);
}

// Zones: a report's times move from its zone into the display zone before
// merging; a report left as written stays.
TEST(CliMergePortfolio, ZonesMoveTheTimesOfTheReportsThatHaveOne) {
  TALLYFOLD_REQUIRE_FIXTURES();
  TempDir dir;
  const std::vector<std::string> paths = {fixture(kYenBacktests[1])};
  portfolio_run(dir, {}, paths, "plain.html");
  portfolio_run(dir, {"--zone", paths[0] + "=UTC+2", "--display-zone", "JST"}, paths, "jst.html");
  // A zone without a display zone gives nothing to convert to, so this page must come out byte for
  // byte like the one without options.
  portfolio_run(dir, {"--zone", paths[0] + "=UTC+2"}, paths, "as_written.html");
  const auto plain = trade_rows(read_bytes(dir.file("plain.html")));
  const auto jst = trade_rows(read_bytes(dir.file("jst.html")));
  ASSERT_EQ(plain.size(), jst.size());
  // An empty list would let the loop below pass without comparing anything.
  ASSERT_FALSE(plain.empty());
  for (std::size_t r = 0; r < plain.size(); ++r) {
    // The braces set every field to zero. The page shows no seconds, so they stay 0 on both sides
    // and drop out of the difference.
    engine::Timestamp before{}, after{};
    // The length marks in the format must match the field types of Timestamp, because sscanf
    // writes through these pointers: %hd stores a short and %hhu an unsigned char.
    std::sscanf(plain[r].at("クローズ時間").c_str(), "%hd-%hhu-%hhu %hhu:%hhu", &before.year, &before.month,
                &before.day, &before.hour, &before.minute);
    std::sscanf(jst[r].at("クローズ時間").c_str(), "%hd-%hhu-%hhu %hhu:%hhu", &after.year, &after.month,
                &after.day, &after.hour, &after.minute);
    // From UTC+2 to Japan's UTC+9 is seven hours. seconds_at includes the date, so 20:00 becoming
    // 03:00 on the next day also gives 25200. Moving all times equally keeps the order, which is
    // why rows can be compared by index.
    EXPECT_EQ(seconds_at(after) - seconds_at(before), 7 * 3600) << plain[r].at("クローズ時間");
  }
  EXPECT_EQ(read_bytes(dir.file("plain.html")), read_bytes(dir.file("as_written.html")));
}

// Every option refused out of range, by name, as a usage error.
TEST(CliMergePortfolio, OptionsOutOfRangeAreUsageErrors) {
  TALLYFOLD_REQUIRE_FIXTURES();
  TempDir dir;
  const std::string report = fixture(kYenBacktests[1]);
  // Besides values out of range and words that are no number, the list holds a --scale without a
  // file, one for a file that is not being merged, and the same file scaled twice.
  const std::vector<std::vector<std::string>> refused = {{"--scale", report + "=0"},
                                                         {"--scale", report + "=101"},
                                                         {"--scale", report + "=x"},
                                                         {"--scale", "0.5"},
                                                         {"--scale", dir.file("o.htm") + "=2"},
                                                         {"--scale", report + "=2", "--scale", report + "=3"},
                                                         {"--zone", report + "=UTC+15"},
                                                         {"--zone", report + "=Tokyo"},
                                                         {"--display-zone", "EST"},
                                                         {"--capital", "0"},
                                                         {"--capital", "-5"},
                                                         {"--capital", "most"},
                                                         {"--runs", "0"},
                                                         {"--runs", "100001"},
                                                         {"--runs", "1.5"},
                                                         {"--skip", "1"},
                                                         {"--skip", "-0.1"},
                                                         {"--seed", "-1"},
                                                         {"--seed", "x"},
                                                         {"--ruin", "-1"},
                                                         {"--ruin", "nan"}};
  // The rest of each command line is valid and the report exists, so the option under test is the
  // only reason for the run to be refused.
  for (const std::vector<std::string>& options : refused) {
    std::vector<std::string> args = {"merge", "--standalone", "-o", dir.file("out.html")};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(report);
    const MergeRun run = testing::run_cli(dir, args);
    EXPECT_EQ(run.status, 2) << options.back() << run;
    // The last option's name stands just before its value, so size() - 2 finds it in a list of two
    // as well as in the one with four entries.
    EXPECT_NE(run.err.find(options[options.size() - 2]), std::string::npos) << run.err;
    // No run in this test may create the page, so the check holds after every round and shows that
    // options are refused before anything is written.
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.html")));
  }
}

}  // namespace
}  // namespace tallyfold
