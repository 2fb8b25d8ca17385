// The equity curve of the merged report: the running net (the report
// model's curve) against close time as an inline SVG picture, and the
// largest drawdown. The picture needs no
// script, external file or web font, scales with the page (viewBox), and
// its size is bounded by its width in pixels, not by the number of trades.
#pragma once

#include <cstddef>
#include <string>

#include "engine/history_table.hpp"
#include "engine/report_model.hpp"

namespace tallyfold::engine {

/// Horizontal pixel columns of the plot area; each keeps at most four
/// points (its first, last, lowest and highest) and the corner of the step
/// to them, so a curve has at most 5 * kChartColumns + 1 points however
/// many trades the table holds.
inline constexpr std::size_t kChartColumns = 860;

/// The chart section of the block, without surrounding blanks: the heading
/// 「損益曲線」, the SVG picture and the line 「最大ドローダウン： X」 (X in
/// the block's two-decimal format). The curve starts at zero at the first
/// close time and runs through the running net (Profit + Commission + Swap
/// + Taxes) of every row with a close time, in table order; rows without one have no place on the time
/// axis and are left out of the picture (not of the drawdown). A zero line,
/// the first and last close dates and the highest and lowest values are
/// labelled.
std::string build_equity_chart_html(const HistoryTable& table);

/// The chart section of one currency group of the report model: its curve
/// (running net at each close time) as above, read like a balance chart:
/// value ticks at round numbers with grid lines and the currency above the
/// axis, time ticks at years or months, the zero line, and the deepest
/// drawdown marked as a band from its peak to its lowest point (at least 3
/// wide; a lowest point at a trade without a close time at the curve's
/// end). The curve is drawn as a balance: level from one close to the
/// next, upright at each close. Every label keeps clear of the others: the
/// axes' labels stay where they are, the highest and lowest values and the
/// drawdown's size move to where there is room (off the curve where they
/// can). The line below gives the group's maximum drawdown. The table version above draws
/// the model of a table whose reports stated nothing.
std::string build_equity_chart_html(const CurrencyGroup& group);

}  // namespace tallyfold::engine
