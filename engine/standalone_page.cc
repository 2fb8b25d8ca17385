// The built-in page of the merged report: the block alone on a page of its
// own, with styles for the screen and for printing on A4 landscape. The
// page has no script and loads nothing: fonts are the system's (Japanese
// UI faces first, then any sans-serif), the chart is inline SVG. Its policy
// says so to the browser too: should a report's text ever slip through
// unescaped, no script runs and nothing is fetched.
#include "engine/standalone_page.hpp"

#include <string>
#include <string_view>

#include "engine/text.hpp"

namespace tallyfold::engine {
namespace {

// Closes the head element that page_opening() leaves open, then opens the body, so it only fits
// directly after that opening. The raw string has no delimiter of its own: a bracket followed at
// once by a double quote inside the CSS would end it early. The print rules stand last because a
// media query adds no weight: at equal specificity the later rule wins, so the history table goes
// from 12px to 7pt on paper. A more specific rule still beats a later one: the monthly table keeps
// its 3px 4px padding although print sets 1px 5px for plain th and td.
constexpr std::string_view kHead = R"(<style>
@page { size: A4 landscape; margin: 10mm; }
html { -webkit-text-size-adjust: 100%; }
body {
  font-family: "Yu Gothic UI", "Yu Gothic", YuGothic, Meiryo, "Hiragino Sans", "Hiragino Kaku Gothic ProN",
    "Noto Sans CJK JP", "Noto Sans JP", "Source Han Sans JP", sans-serif;
  color: #1d232a; background: #ffffff; margin: 24px auto; padding: 0 16px; max-width: 1120px;
  font-size: 14px; line-height: 1.5;
}
h2, h3 { font-family: inherit; font-weight: 700; line-height: 1.3; }
h2.merged-section-title { font-size: 22px; margin: 0 0 12px; border-bottom: 2px solid #1f5fbf; padding-bottom: 6px; }
h2.merged-currency { font-size: 18px; margin: 28px 0 8px; color: #1f5fbf; }
h3.merged-section-sub { font-size: 15px; margin: 22px 0 6px; }
.merged-warning { background: #fff4e5; border: 1px solid #f0a23b; padding: 8px 12px; border-radius: 4px; }
.merged-summary { display: flex; flex-wrap: wrap; gap: 6px 28px; font-size: 15px; font-variant-numeric: tabular-nums; }
.merged-summary strong { font-weight: 600; color: #4a5561; margin-right: 4px; }
.merged-drawdown { margin-top: 4px; font-variant-numeric: tabular-nums; }
svg.equity-curve { border: 1px solid #e3e7ec; }
table { border-collapse: collapse; font-variant-numeric: tabular-nums; }
th, td { padding: 3px 8px; border-bottom: 1px solid #e3e7ec; }
thead th, tr:first-child > th { background: #f2f5f8; }
th { font-weight: 600; text-align: left; white-space: nowrap; }
td.num, .merged-history-table td, .symbol-summary-table td { text-align: right; white-space: nowrap; }
.merged-history-table thead tr, .symbol-summary-table thead tr { text-align: right; }
.neg { color: #c0392b; }
.report-stats th { background: #f7f9fb; font-weight: 500; color: #3d4852; }
.report-stats td { min-width: 9em; }
.report-monthly { width: 100%; table-layout: fixed; font-size: 12px; }
.report-monthly th, .report-monthly td { padding: 3px 4px; }
.report-monthly th:first-child { width: 3.5em; }
.report-per-file td.name { max-width: 22em; overflow-wrap: anywhere; }
.report-per-file .duplicates { font-size: 12px; color: #8a5a00; }
.report-monthly tr:first-child th:not(:first-child), .report-per-file tr:first-child th:nth-last-child(-n+4) {
  text-align: right;
}
.merged-history-table { font-size: 12px; }
.curve-legend { display: flex; flex-wrap: wrap; gap: 4px 18px; font-size: 12px; margin-top: 6px; color: #3d4852; }
.curve-legend i { display: inline-block; width: 20px; height: 2px; vertical-align: middle; margin-right: 6px; }
.report-correlation td { min-width: 3.4em; font-size: 12px; padding: 3px 5px; }
.report-correlation th { text-align: right; }
ol.report-key { margin: 6px 0 0; padding-left: 2.2em; font-size: 12px; columns: 2; max-width: 1100px; }
ol.report-key li { overflow-wrap: anywhere; }
.report-correlation td.none { color: #8a949e; text-align: center; }
th.name { font-weight: 500; min-width: 14em; max-width: 24em; overflow-wrap: anywhere; white-space: normal; }
.correlation-scale { margin-top: 4px; font-size: 12px; }
.correlation-scale span { display: inline-block; min-width: 3em; text-align: center; padding: 1px 6px; border: 1px solid #e3e7ec; }
.report-ratios td, .report-concurrency td { min-width: 7em; }
.report-ratios tr:first-child th:not(:first-child), .report-concurrency tr:first-child th:not(:first-child),
.report-monte-carlo tr:first-child th:not(:first-child) { text-align: right; }
.monte-carlo-pair { display: flex; flex-wrap: wrap; gap: 12px 36px; align-items: flex-start; }
.monte-carlo h4 { font-size: 14px; margin: 4px 0 4px; }
.report-monte-carlo td { min-width: 8em; }
.monte-carlo-runs { font-size: 12px; color: #4a5561; margin-top: 4px; }
dl.figure-notes { display: grid; grid-template-columns: max-content 1fr; gap: 2px 14px; max-width: 1100px;
  margin: 8px 0 0; font-size: 12px; color: #4a5561; }
dl.figure-notes dt { font-weight: 600; white-space: nowrap; }
dl.figure-notes dd { margin: 0; }
@media print {
  body { margin: 0; padding: 0; max-width: none; font-size: 9pt; }
  h2.merged-section-title { font-size: 15pt; }
  h3.merged-section-sub { font-size: 11pt; break-after: avoid; }
  svg.equity-curve { max-width: 100% !important; break-inside: avoid; }
  .report-stats, .report-monthly, .report-per-file, .symbol-summary-table, .report-correlation, .report-ratios,
  .report-concurrency, .monte-carlo-pair, dl.figure-notes { break-inside: avoid; }
  dl.figure-notes { font-size: 7.5pt; }
  .merged-history-table { font-size: 7pt; }
  .merged-history-table thead { display: table-header-group; }
  .merged-history-table tr { break-inside: avoid; }
  th, td { padding: 1px 5px; }
}
</style>
</head>
<body>
<!-- MERGED_TABLE_START -->
)";

// Starts with a line break so that the end marker gets a line of its own even when the block
// doesn't end with one. It closes the body opened in kHead and the html element opened in
// page_opening(), so the three pieces have to change together.
constexpr std::string_view kFoot = R"(
<!-- MERGED_TABLE_END -->
</body>
</html>
)";

}  // namespace

// The result is an unfinished page: the head is still open, and the caller has to add its styles,
// close the head and write the body. Pass the title as plain text, since it is escaped here: one
// that already holds "&amp;" would come out as "&amp;amp;".
std::string page_opening(std::string_view title) {
  // The charset stands before the title, so the title's Japanese text is decoded as UTF-8. A
  // policy in a meta tag governs only what follows it, so it has to come ahead of the styles.
  // Without 'unsafe-inline' the browser would drop the style element of kHead; a linked
  // stylesheet, web font or image file would be refused by default-src 'none'.
  std::string opening = R"(<!DOCTYPE html>
<html lang="ja">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>)";
  // Unescaped, a title holding "</title>" would end the element early and spill the rest into the
  // page as markup.
  append_html_escaped(opening, title);
  opening += "</title>\n";
  return opening;
}

// The block goes in byte for byte, so it must already be finished HTML with its text escaped. An
// empty block still gives a complete page, with one blank line between the two markers.
std::string build_standalone_page(std::string_view block) {
  std::string page = page_opening("合算レポート");
  // Done after the opening is built, so its real length counts: with 400 bytes of opening, 8,000
  // of head, 50,000 of block and 50 of foot, room for 58,450 is set aside and the three appends
  // below never reallocate.
  page.reserve(page.size() + kHead.size() + block.size() + kFoot.size());
  page += kHead;
  page += block;
  page += kFoot;
  return page;
}

}  // namespace tallyfold::engine
