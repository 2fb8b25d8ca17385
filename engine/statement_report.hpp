// What an MT4 account statement states about itself beside its closed
// trades: the account currency of its header line ("Currency: USD"; a
// Japanese terminal's "通貨: JPY", a broker's "基準通貨: JPY"), the account
// number of the same line and the deposits and credits of its balance and
// credit lines, which the trade table leaves out (R4's spanning rows).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/history_table.hpp"
#include "engine/report_info.hpp"

namespace tallyfold::engine {

/// The currency code after the first "Currency:" or "通貨:" of the page
/// (blanks skipped, then two to five ASCII letters); empty when the page has
/// none.
std::string statement_currency(std::string_view page);

/// The longest account text statement_account() takes.
inline constexpr std::size_t kMaxAccountBytes = 64;

/// The account number after the first "Account:" of the page (a Japanese
/// broker's "口座番号:", "口座:" or "ログインID:"): blanks skipped, up to
/// the next tag or line break (at most kMaxAccountBytes), trimmed; empty
/// when the page has none.
std::string statement_account(std::string_view page);

/// The sum of the amounts of the page's balance and credit lines (rows
/// whose third cell reads "balance" or "credit", their time in the second
/// cell, their amount in the last) booked before `first_close`; every one
/// of them when `first_close` is missing. std::nullopt when there is none.
std::optional<double> capital_before(std::string_view page, const Cell& first_close);

/// The info of a page read by its labels: kind statement with its currency,
/// its account number and its starting capital (deposits and credits
/// before the earliest close time of `table`, the page's chosen history
/// table as read) when the page states a currency; else kind unknown and
/// nothing known.
ReportInfo read_statement_info(std::string_view page, const HistoryTable& table);

}  // namespace tallyfold::engine
