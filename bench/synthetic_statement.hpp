// Synthetic MT4 account statements for measurements: the real layout (one
// table, section title rows, the label row, balance rows, cancelled orders,
// blank-grouped numbers, dotted times with seconds, "Closed P/L:", open
// trades, working orders, a summary). Trade i is the same in every
// statement that holds it, so statements with overlapping ranges share
// trades. Deterministic.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace tallyfold::bench {

namespace detail {

// Turns a trade number into 64 well-spread bits. Adding a constant, xoring with a right shift and
// multiplying by an odd number can each be undone modulo 2^64, so different inputs give different
// results; unsigned overflow simply wraps. trade_row draws its varying fields from this one value,
// which keeps trade i the same everywhere.
inline std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Whole number with MT4's blank between groups of three digits.
inline std::string grouped(long long v) {
  std::string digits = std::to_string(v < 0 ? -v : v);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A blank goes in where the digits still to come are a multiple of three: 200000 gives "200
    // 000". The sign is added last, so that it isn't counted as a digit: -4500 gives "-4 500".
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(' ');
    out.push_back(digits[i]);
  }
  return v < 0 ? "-" + out : out;
}

inline std::string stamp(long long minutes, int seconds) {
  // Minutes since 2019.01.01 00:00, laid out on 28-day months for simplicity.
  long long day = minutes / 1440;
  // Twelve months of 28 days make a year of 336 days, and no day goes past 28, so it exists in
  // every real month. Minute 1,924,993 falls on day 1336: year 2019 + 3, month 1 + 328 / 28 = 12,
  // day 1 + 1336 % 28 = 21, time 19:13.
  int year = 2019 + static_cast<int>(day / 336);
  int month = 1 + static_cast<int>((day % 336) / 28);
  int mday = 1 + static_cast<int>(day % 28);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d.%02d.%02d %02d:%02d:%02d", year, month, mday,
                static_cast<int>((minutes % 1440) / 60), static_cast<int>(minutes % 60), seconds);
  return buf;
}

// trade_row picks with % 8, so that number must change with the length of this list.
inline const char* kSymbols[] = {"eurusd.", "usdjpy.", "gbpusd.", "jp225", "audjpy.", "xauusd", "spx500", "eurjpy."};

inline void trade_row(std::string& out, long long i, bool shaded) {
  std::uint64_t h = mix(static_cast<std::uint64_t>(i));
  // Start minutes are 7 apart, shifted by 0 to 4, so the next trade's start minute is at least 3
  // later. The close follows 1 to 600 minutes after the open.
  long long open = i * 7 + static_cast<long long>(h % 5);
  long long close = open + 1 + static_cast<long long>((h >> 8) % 600);
  const char* symbol = kSymbols[(h >> 20) % 8];
  bool buy = (h >> 24) & 1;
  // From -5000 to 5000, drawn apart from the prices: the profit doesn't follow from the open and
  // close price.
  long long profit = static_cast<long long>((h >> 32) % 10001) - 5000;
  double price = 100.0 + static_cast<double>((h >> 40) % 100000) / 1000.0;
  char prices[256];
  std::snprintf(prices, sizeof prices,
                "<td style=\"mso-number-format:0\\.000;\">%.3f</td><td style=\"mso-number-format:0\\.000;\">0.000</td>"
                "<td style=\"mso-number-format:0\\.000;\">%.3f</td>",
                price, price + 0.5);
  out += shaded ? "<tr bgcolor=#E0E0E0 align=right>" : "<tr align=right>";
  // About one trade in 97. Such a row carries a pending order type, and one cell over four columns
  // stands in for commission, taxes, swap and profit, so it too fills the 14 columns.
  bool cancelled = (h >> 50) % 97 == 0;
  out += "<td" + std::string(cancelled ? " title=\"cancelled\"" : "") + ">" + std::to_string(20000000 + i) + "</td>";
  out += "<td class=msdate nowrap>" + stamp(open, static_cast<int>(h % 60)) + "</td>";
  out += cancelled ? (buy ? "<td>buy limit</td>" : "<td>sell stop</td>") : (buy ? "<td>buy</td>" : "<td>sell</td>");
  out += "<td class=mspt>0.10</td><td>" + std::string(symbol) + "</td>" + prices;
  out += "<td class=msdate nowrap>" + stamp(close, static_cast<int>((h >> 6) % 60)) + "</td>";
  char closep[96];
  std::snprintf(closep, sizeof closep, "<td style=\"mso-number-format:0\\.000;\">%.3f</td>", price + 0.1);
  out += closep;
  if (cancelled) {
    out += "<td colspan=4>cancelled</td></tr>\n";
    return;
  }
  // The cast comes before the minus sign, since negating the unsigned value would wrap. Swap runs
  // from 0 to -39.
  out += "<td class=mspt>0</td><td class=mspt>0</td><td class=mspt>" + grouped(-static_cast<long long>((h >> 56) % 40)) +
         "</td><td class=mspt>" + grouped(profit) + "</td></tr>\n";
}

}  // namespace detail


/// A statement holding trades first .. first + trades - 1.
inline std::string synthetic_statement(long long first, long long trades) {
  using namespace detail;
  std::string out;
  out.reserve(static_cast<std::size_t>(trades) * 900);
  out += "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">\n"
         "<html>\n  <head>\n    <title>Statement: 5550001 - SYNTHETIC</title>\n"
         "    <meta name=\"generator\" content=\"MetaQuotes Software Corp.\">\n"
         "    <style type=\"text/css\">\n    <!--\n    td { font: 8pt Tahoma,Arial; }\n    //-->\n    </style>\n"
         "  </head>\n<body topmargin=1 marginheight=1>\n<div align=center>\n"
         "<div style=\"font: 20pt Times New Roman\"><b>Synthetic Broker Ltd.</b></div><br>\n\n"
         "<table cellspacing=1 cellpadding=3 border=0>\n<tr align=left>\n"
         "    <td colspan=2><b>Account: 5550001</b></td>\n    <td colspan=5><b>Name: SYNTHETIC</b></td>\n"
         "    <td colspan=2><b>Currency: JPY</b></td>\n    <td colspan=2><b>Leverage: 1:100</b></td>\n"
         "    <td colspan=3 align=right><b>2020 May 16, 22:35</b></td></tr>\n\n"
         "<tr align=left><td colspan=13><b>Closed Transactions:</b></td></tr>\n"
         "<tr align=center bgcolor=\"#C0C0C0\">\n"
         "   <td>Ticket</td><td nowrap>Open Time</td><td>Type</td><td>Size</td><td>Item</td>\n"
         "   <td>Price</td><td>S / L</td><td>T / P</td><td nowrap>Close Time</td>\n"
         "   <td>Price</td><td>Commission</td><td>Taxes</td><td>Swap</td><td>Profit</td></tr>\n";
    for (long long i = first; i < first + trades; ++i) {
    // Goes by the trade number, not by the position in the statement, so overlapping statements
    // share their deposits as well. Trade 25,000 brings a deposit with ticket 10025000 just before
    // its own row with ticket 20025000.
    if (i % 1000 == 0)
      out += "<tr align=right><td title=\"Deposit\">" + std::to_string(10000000 + i) +
             "</td><td class=msdate nowrap>" + stamp(i * 7, 0) +
             "</td><td>balance</td><td colspan=10 align=left>Deposit</td><td class=mspt>200 000</td></tr>\n";
    // Shading goes by the trade number too; by position, the same trade could look different in
    // two statements.
    trade_row(out, i, i % 2 == 1);
  }
  // This total and the one in the summary are fixed texts, not sums of the rows above.
  out += "<tr align=right>\n    <td colspan=12 align=right><b>Closed P/L:</b></td>\n"
         "    <td colspan=2 align=right class=mspt><b>0</b></td>\n</tr>\n\n"
         "<tr align=left><td colspan=14><b>Open Trades:</b></td></tr>\n"
         "<tr align=center bgcolor=\"#C0C0C0\">\n"
         "    <td>Ticket</td><td nowrap>Open Time</td><td>Type</td><td>Size</td><td>Item</td>\n"
         "    <td>Price</td><td>S / L</td><td>T / P</td><td>&nbsp;</td>\n"
         "    <td>Price</td><td>Commission</td><td>Taxes</td><td>Swap</td><td>Profit</td></tr>\n";
  // The same twenty trades in every statement, with tickets 920000000 to 920000019.
  for (int j = 0; j < 20; ++j) trade_row(out, 900000000 + j, j % 2 == 1);
  out += "<tr align=left><td colspan=14><b>Working Orders:</b></td></tr>\n"
         "<tr><td colspan=14 style=\"font: 1pt arial\">&nbsp;</td></tr>\n"
         "<tr align=left><td colspan=14><b>Summary:</b></td></tr>\n"
         "<tr align=right>\n    <td colspan=2><b>Closed Trade P/L:</b></td>\n"
         "    <td colspan=2 class=mspt><b>-103 107</b></td></tr>\n</table>\n</div></body></html>\n";
  return out;
}

}  // namespace tallyfold::bench
