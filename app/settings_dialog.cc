// The report settings dialog (app/settings_dialog.hpp).
#include "app/settings_dialog.hpp"

#include <charconv>
#include <cmath>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/error_text.hpp"
#include "app/gui_csv_compat_frozen.hpp"
#include "app/path_input.hpp"
#include "engine/merge_logic.hpp"
#include "engine/paths.hpp"
#include "engine/text.hpp"
#include "engine/value_format.hpp"

namespace tallyfold::app {

namespace {

namespace col = settings_columns;
namespace field = settings_fields;
using engine::ZoneSetting;

// The zone labels are both written and read: zone_label and the lists of choices put them into the
// dialog, and read_zone compares the user's text with the same constants. A label spelled out
// separately in one of those places would no longer read back.
constexpr std::string_view AS_WRITTEN = "そのまま";
constexpr std::string_view NY_CLOSE = "NYクローズ";

// read_settings_answer recognises the capital mode by comparing the field's text with these
// labels, so the choices offered and the comparison have to share them.
constexpr std::string_view CAPITAL_SUM = "合計", CAPITAL_MAX = "最大", CAPITAL_MEAN = "平均",
                           CAPITAL_STATED = "金額";

// The switch has no default label: unknown leaves it by break and shares the last return, which
// also gives any value outside the enumerators a text.
std::string kind_label(engine::ReportKind kind) {
  switch (kind) {
    case engine::ReportKind::statement:
      return "口座明細";
    case engine::ReportKind::mt4_tester:
      return "MT4テスター";
    case engine::ReportKind::mt5_history:
      return "MT5履歴";
    case engine::ReportKind::mt5_tester:
      return "MT5テスター";
    case engine::ReportKind::unknown:
      break;
  }
  return "その他";
}

// The zones offered: as written, every whole hour from UTC-12 to UTC+14,
// New York close and JST.
std::vector<std::string> zone_choices() {
  std::vector<std::string> zones = {std::string(AS_WRITTEN)};
  // A negative number brings its own minus sign, so -3 gives "UTC-3", while 0 and above need the
  // plus written out: "UTC+0", "UTC+9". The loop makes 27 entries.
  for (int h = -12; h <= 14; ++h)
    zones.push_back(h < 0 ? "UTC" + std::to_string(h) : "UTC+" + std::to_string(h));
  zones.emplace_back(NY_CLOSE);
  zones.emplace_back("JST");
  return zones;
}

// An empty cell counts as the as-written zone and is accepted; an empty optional means the text
// was refused. The New York close label is known only to the dialog and is matched before
// engine::parse_zone gets the remaining texts, "JST" among them.
std::optional<ZoneSetting> read_zone(std::string_view text) {
  text = engine::trim(text);
  if (text.empty() || text == AS_WRITTEN) return ZoneSetting{};
  if (text == NY_CLOSE) return ZoneSetting{ZoneSetting::Kind::new_york_close, 0};
  return engine::parse_zone(text);
}

// A number as the dialog writes it: the shortest text that reads back.
std::string number_text(double value) { return engine::format_shortest(value); }

// Infinities and NaN are turned away here because the callers check ranges by comparison: a NaN
// would pass a test such as "below 0 or at least 1", as both comparisons are false for it.
std::optional<double> read_number(std::string_view text) {
  std::optional<double> value = engine::parse_number(engine::trim(text));
  if (value && !std::isfinite(*value)) return std::nullopt;
  return value;
}

// Decimal only, and the whole trimmed text must be used up: "12a" and "1.5" stop early and give
// none. std::from_chars takes no plus sign, reports a value too large for Int as an error, and for
// an unsigned Int refuses "-1" instead of wrapping it round.
template <class Int>
std::optional<Int> read_whole(std::string_view text) {
  text = engine::trim(text);
  Int value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A currency as the user writes it: 1 to 16 ASCII letters and digits,
// letters made upper case; none for any other text.
std::optional<std::string> read_currency(std::string_view text) {
  text = engine::trim(text);
  if (!engine::is_currency_code(text)) return std::nullopt;
  std::string code(text);
  // Plain ASCII arithmetic keeps the result independent of the locale; "usd" becomes "USD", which
  // can then be compared with the currency the report states.
  for (char& c : code)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return code;
}

// Both sides are normalised before comparing, so two spellings of one path meet. The first match
// wins. The pointer goes into kept.reports: it is valid only while kept lives and that vector is
// unchanged, so don't pass a temporary and hold on to the result.
const engine::ReportSetting* kept_for(const engine::MergeSettings& kept, const std::string& path) {
  const std::string key = engine::normalize_path(path);
  for (const engine::ReportSetting& r : kept.reports)
    if (engine::normalize_path(r.path) == key) return &r;
  return nullptr;
}

std::string capital_mode_label(engine::CapitalMode mode) {
  switch (mode) {
    case engine::CapitalMode::max:
      return std::string(CAPITAL_MAX);
    case engine::CapitalMode::mean:
      return std::string(CAPITAL_MEAN);
    case engine::CapitalMode::stated:
      return std::string(CAPITAL_STATED);
    case engine::CapitalMode::sum:
      break;
  }
  return std::string(CAPITAL_SUM);
}

}  // namespace

ReportSummary summarize_report(const std::string& path) {
  ReportSummary s;
  s.path = path;
  try {
    engine::ReadReport read = engine::read_report(path);
    const engine::ReportInfo& info = read.info;
    s.kind = kind_label(info.kind);
    // One known part is enough for the three-part form, and an empty part keeps its place: without
    // an expert the text is " / USDJPY / H1". The account is shown only when all three are empty.
    if (!info.expert.empty() || !info.symbol.empty() || !info.period.empty()) {
      s.subject = info.expert + " / " + info.symbol + " / " + info.period;
    } else if (!info.account.empty()) {
      s.subject = "口座 " + info.account;
    }
    s.currency = info.currency;
    // Counted as the merged report counts them: the table normalised.
    s.trades =
        engine::format_count(engine::_normalize_history_columns(std::move(read.table), path).row_count());
  } catch (const engine::JobStopped&) {
    // A stop has to leave this function, so that the loop in _report_settings ends; caught below,
    // it would show up as a report that can't be read and the next report would be started.
    throw;
  } catch (const std::exception& e) {
    // These texts replace whatever was filled in before the exception. The currency isn't touched:
    // if reading worked and only the normalising of the table failed, the row still shows the
    // currency stated.
    s.kind = "読み込めません";
    s.subject = describe_failure(e);
    s.trades = "–";
  }
  return s;
}

std::string zone_label(const ZoneSetting& zone) {
  switch (zone.kind) {
    case ZoneSetting::Kind::as_written:
      return std::string(AS_WRITTEN);
    case ZoneSetting::Kind::new_york_close:
      return std::string(NY_CLOSE);
    case ZoneSetting::Kind::fixed:
      break;
  }
  return engine::zone_text(zone);
}

// Rows are made in the order of the reports, one for each, without skipping any.
// read_settings_answer relies on that: it matches row i of the answer with report i and doesn't
// look at the file name in the cell.
TableDialog settings_dialog(const std::vector<ReportSummary>& reports, const engine::MergeSettings& kept) {
  TableDialog d;
  d.title = "レポート設定";
  const std::vector<std::string> zones = zone_choices();
  d.columns = {
      {"ファイル", 0, false, {}},
      {"種類", 0, false, {}},
      {"EA / 通貨ペア / 時間足・口座", 0, false, {}},
      {"取引数", 0, false, {}},
      {"通貨", 8, true, {"USD", "JPY", "EUR", "GBP", "AUD", "CHF", "CAD", "NZD"}},
      {"倍率", 7, true, {}},
      {"時間帯", 11, true, zones},
  };
  for (const ReportSummary& r : reports) {
    const engine::ReportSetting* own = kept_for(kept, r.path);
    // Seven cells, one for each index in settings_columns and each entry of d.columns; a new
    // column has to be added in all three places.
    std::vector<std::string> row(7);
    row[col::FILE] = std::string(file_name_of(r.path));
    row[col::KIND] = r.kind;
    row[col::SUBJECT] = r.subject;
    row[col::TRADES] = r.trades;
    // A currency set by the user earlier goes before the one read from the report. If neither
    // exists the cell is empty, which reads back as no setting.
    row[col::CURRENCY] = own != nullptr && own->currency ? *own->currency : r.currency;
    row[col::SCALE] = number_text(own != nullptr ? own->scale : 1.0);
    row[col::ZONE] = zone_label(own != nullptr ? own->zone : ZoneSetting{});
    d.rows.push_back(std::move(row));
  }
  std::vector<std::string> display_zones = {std::string(AS_WRITTEN)};
  for (int h = -12; h <= 14; ++h)
    display_zones.push_back(h < 0 ? "UTC" + std::to_string(h) : "UTC+" + std::to_string(h));
  display_zones.emplace_back(NY_CLOSE);
  display_zones.emplace_back("JST");
  d.fields = {
      {{std::string(field::DISPLAY_ZONE), "表示する時間帯", 11, display_zones, false}},
      {{std::string(field::CAPITAL_MODE),
        "開始資金",
        6,
        {std::string(CAPITAL_SUM), std::string(CAPITAL_MAX), std::string(CAPITAL_MEAN),
         std::string(CAPITAL_STATED)},
        true},
       {std::string(field::CAPITAL), "金額", 14, {}, false}},
      {{std::string(field::RUNS), "モンテカルロ 試行回数", 8, {}, false},
       {std::string(field::SKIP), "除外確率 (0〜1未満)", 6, {}, false},
       {std::string(field::SEED), "シード", 12, {}, false},
       {std::string(field::RUIN), "破産水準 (空欄: 開始資金の半分)", 12, {}, false}},
  };
  // The keys used here are those read_settings_answer looks up, and each text is in a form its
  // reader there accepts. An amount or ruin level that isn't set is written as an empty text, not
  // as 0, since 0 would be a value of its own.
  d.values[std::string(field::DISPLAY_ZONE)] = zone_label(kept.display_zone);
  d.values[std::string(field::CAPITAL_MODE)] = capital_mode_label(kept.capital_mode);
  d.values[std::string(field::CAPITAL)] = kept.capital ? number_text(*kept.capital) : "";
  d.values[std::string(field::RUNS)] = std::to_string(kept.monte_carlo.runs);
  d.values[std::string(field::SKIP)] = number_text(kept.monte_carlo.skip);
  d.values[std::string(field::SEED)] = std::to_string(kept.monte_carlo.seed);
  d.values[std::string(field::RUIN)] =
      kept.monte_carlo.ruin_level ? number_text(*kept.monte_carlo.ruin_level) : "";
  return d;
}

// The changes are collected in the copy s and reach the result only at the very end, so a refusal
// halfway through can't leave a mix of old and new settings. The function changes none of its
// arguments, which lets _report_settings call it once to check an answer and again to take the
// settings.
SettingsAnswer read_settings_answer(const DialogAnswer& answer, const std::vector<ReportSummary>& reports,
                                    const engine::MergeSettings& kept) {
  SettingsAnswer out{kept, {}};
  auto refuse = [&](std::string text) {
    out = {kept, std::move(text)};
    return out;
  };
  engine::MergeSettings s = kept;
  for (std::size_t i = 0; i < reports.size() && i < answer.rows.size(); ++i) {
    const ReportSummary& r = reports[i];
    const std::vector<std::string>& row = answer.rows[i];
    const std::string name = "「" + std::string(file_name_of(r.path)) + "」";
    // A row too short to hold the zone cell is passed over, and the report's earlier settings then
    // stay as they were.
    if (row.size() <= col::ZONE) continue;
    engine::ReportSetting own;
    own.path = r.path;
    const std::string_view currency_text = engine::trim(row[col::CURRENCY]);
    if (!currency_text.empty()) {
      std::optional<std::string> code = read_currency(currency_text);
      if (!code)
        return refuse(name + "の通貨は 1〜16 文字の英数字で指定してください（空欄: レポートの記載どおり）");
      // Only a currency that differs from the stated one is kept. With a report stating USD, "usd"
      // becomes "USD" and leaves own.currency unset, while "JPY" is stored.
      if (*code != r.currency) own.currency = *code;
    }
    std::optional<double> scale = read_number(row[col::SCALE]);
    if (!scale || *scale < engine::kMinScale || *scale > engine::kMaxScale)
      return refuse(name + "の倍率は 0.01〜100 の数で指定してください");
    own.scale = *scale;
    std::optional<ZoneSetting> zone = read_zone(row[col::ZONE]);
    if (!zone)
      return refuse(name + "の時間帯は そのまま、UTC+H、UTC-H、NYクローズ、JST のいずれかで指定してください");
    own.zone = *zone;
    // The report's earlier settings give way to these.
    const std::string key = engine::normalize_path(r.path);
    // The removal comes before the test for defaults, so setting a row back to its defaults
    // deletes the old entry. When one path is listed twice, the later row replaces what the
    // earlier one stored.
    std::erase_if(s.reports,
                  [&](const engine::ReportSetting& k) { return engine::normalize_path(k.path) == key; });
    if (own.currency || own.scale != 1.0 || own.zone != ZoneSetting{}) s.reports.push_back(std::move(own));
  }

  std::optional<ZoneSetting> display = read_zone(value_of(answer.fields, field::DISPLAY_ZONE));
  if (!display)
    return refuse("表示する時間帯は そのまま、UTC+H、UTC-H、NYクローズ、JST のいずれかで指定してください");
  s.display_zone = *display;

  const std::string mode = std::string(engine::trim(value_of(answer.fields, field::CAPITAL_MODE)));
  // The amount from kept is dropped first and set again only in the branch for a stated amount, so
  // no old amount lingers beside another mode.
  s.capital.reset();
  if (mode == CAPITAL_MAX) {
    s.capital_mode = engine::CapitalMode::max;
  } else if (mode == CAPITAL_MEAN) {
    s.capital_mode = engine::CapitalMode::mean;
  } else if (mode == CAPITAL_STATED) {
    std::optional<double> amount = read_number(value_of(answer.fields, field::CAPITAL));
    if (!amount || *amount <= 0) return refuse("開始資金の金額は 0 より大きい数で指定してください");
    s.capital_mode = engine::CapitalMode::stated;
    s.capital = *amount;
  } else {
    // Any text other than the three labels above, an empty one included, selects the sum.
    s.capital_mode = engine::CapitalMode::sum;
  }
  // An amount typed beside another mode would be dropped unseen.
  if (mode != CAPITAL_STATED && !engine::trim(value_of(answer.fields, field::CAPITAL)).empty())
    return refuse("開始資金の金額を使うには「金額」を選んでください（合計・最大・平均なら金額は空欄に）");

  std::optional<std::size_t> runs = read_whole<std::size_t>(value_of(answer.fields, field::RUNS));
  if (!runs || *runs < 1 || *runs > engine::kMaxRuns)
    return refuse("モンテカルロの試行回数は 1〜" + engine::format_count(engine::kMaxRuns) +
                  " の整数で指定してください");
  s.monte_carlo.runs = *runs;
  std::optional<double> skip = read_number(value_of(answer.fields, field::SKIP));
  if (!skip || *skip < 0 || *skip >= 1) return refuse("除外確率は 0 以上 1 未満の数で指定してください");
  s.monte_carlo.skip = *skip;
  std::optional<std::uint64_t> seed = read_whole<std::uint64_t>(value_of(answer.fields, field::SEED));
  if (!seed) return refuse("シードは 0 以上の整数で指定してください");
  s.monte_carlo.seed = *seed;
  const std::string ruin_text = std::string(engine::trim(value_of(answer.fields, field::RUIN)));
  // An empty text leaves the level unset. A text that is there must be a finite number, but its
  // sign and size aren't restricted.
  s.monte_carlo.ruin_level.reset();
  if (!ruin_text.empty()) {
    std::optional<double> ruin = read_number(ruin_text);
    if (!ruin) return refuse("破産水準は金額（数）で指定してください（空欄: 開始資金の半分）");
    s.monte_carlo.ruin_level = *ruin;
  }
  out.settings = std::move(s);
  return out;
}

// The hidden input's text: one line per setting, a word and its values
// separated by tabs; a report's path comes last, so that it may hold tabs.
std::string settings_text(const engine::MergeSettings& s) {
  // Zones are stored through engine::zone_text, not zone_label, because settings_from_text reads
  // them with engine::parse_zone, without the dialog's own labels.
  std::string text = "display\t" + engine::zone_text(s.display_zone) + "\n";
  text += "capital\t" + std::to_string(static_cast<int>(s.capital_mode)) + "\t" +
          (s.capital ? number_text(*s.capital) : "") + "\n";
  text += "runs\t" + std::to_string(s.monte_carlo.runs) + "\n";
  text += "skip\t" + number_text(s.monte_carlo.skip) + "\n";
  text += "seed\t" + std::to_string(s.monte_carlo.seed) + "\n";
  text += "ruin\t" + (s.monte_carlo.ruin_level ? number_text(*s.monte_carlo.ruin_level) : "") + "\n";
  // The order of the words is fixed by the indices in settings_from_text: currency, multiplier,
  // zone, path. An empty currency still keeps its tab so that the others don't shift. A path may
  // not hold a line break, as the reader cuts the text at each LF.
  for (const engine::ReportSetting& r : s.reports)
    text += "report\t" + r.currency.value_or("") + "\t" + number_text(r.scale) + "\t" +
            engine::zone_text(r.zone) + "\t" + r.path + "\n";
  return text;
}

// Starts from the defaults and overwrites them line by line, so a missing line leaves its default,
// and a line with an unknown word or too few words is skipped without an error.
engine::MergeSettings settings_from_text(std::string_view text) {
  engine::MergeSettings s;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    std::vector<std::string_view> words;
    // A report's line has exactly five words, its path the rest.
    const std::size_t limit = line.starts_with("report\t") ? 5 : 3;
    // Stops one word short of the limit and leaves the remainder whole: "report", "USD", "0.1",
    // "UTC+9" and a path "/a<tab>b" take four cuts, and the tab inside the path survives.
    while (words.size() + 1 < limit) {
      const std::size_t tab = line.find('\t');
      if (tab == std::string_view::npos) break;
      words.push_back(line.substr(0, tab));
      line = line.substr(tab + 1);
    }
    words.push_back(line);
    const std::string_view word = words[0];
    auto number = [&](std::size_t i) { return i < words.size() ? read_number(words[i]) : std::nullopt; };
    if (word == "display" && words.size() >= 2) {
      s.display_zone = engine::parse_zone(words[1]).value_or(ZoneSetting{});
    } else if (word == "capital" && words.size() >= 3) {
      const int mode = read_whole<int>(words[1]).value_or(0);
      // The range is checked before the cast so that a stray number can't become a mode that
      // doesn't exist; the default mode then stays.
      if (mode >= 0 && mode <= static_cast<int>(engine::CapitalMode::stated))
        s.capital_mode = static_cast<engine::CapitalMode>(mode);
      s.capital = number(2);
    } else if (word == "runs" && words.size() >= 2) {
      s.monte_carlo.runs = read_whole<std::size_t>(words[1]).value_or(engine::kDefaultRuns);
    } else if (word == "skip") {
      s.monte_carlo.skip = number(1).value_or(0.0);
    } else if (word == "seed" && words.size() >= 2) {
      s.monte_carlo.seed = read_whole<std::uint64_t>(words[1]).value_or(engine::kDefaultSeed);
    } else if (word == "ruin") {
      s.monte_carlo.ruin_level = number(1);
    } else if (word == "report" && words.size() == 5) {
      engine::ReportSetting r;
      // An empty word leaves the optional unset, which differs from a currency that is an empty
      // string: kept_for's users test whether a value is there.
      if (!words[1].empty()) r.currency = std::string(words[1]);
      r.scale = number(2).value_or(1.0);
      r.zone = engine::parse_zone(words[3]).value_or(ZoneSetting{});
      r.path = std::string(words[4]);
      s.reports.push_back(std::move(r));
    }
  }
  return s;
}

// The result follows the order of the listed reports. A file listed twice finds the same kept
// entry both times, and the set lets it in once. The pointers refer to kept, not to the copy, so
// clearing s.reports doesn't harm them.
engine::MergeSettings settings_for(const engine::MergeSettings& kept,
                                   const std::vector<std::string>& reports) {
  engine::MergeSettings s = kept;
  s.reports.clear();
  std::set<std::string> taken;
  for (const std::string& path : reports)
    if (const engine::ReportSetting* own = kept_for(kept, path);
        own != nullptr && taken.insert(own->path).second)
      s.reports.push_back(*own);
  return s;
}

void _report_settings(Form& form, const Values& values, const Opener&) {
  const std::vector<std::string> reports = _parse_paths(value_of(values, events::REPORT_BOX));
  if (reports.empty()) {
    form.popup_error("レポートHTMLを指定してください（複数可）");
    return;
  }
  // Sized before the job starts, so that the job fills existing places by index and the summaries
  // keep the order of the reports.
  std::vector<ReportSummary> summaries(reports.size());
  try {
    // Lives until the end of the try block, so it is gone before the dialog opens, and also when a
    // stop leaves the block early.
    BusyWindow busy(form);
    form.run_job(reports, [&](const engine::JobStep& step) {
      for (std::size_t i = 0; i < reports.size(); ++i) {
        // Reported before each read, with the number already finished: for three reports 0, 1 and
        // 2 of 3.
        step(i, reports.size());
        summaries[i] = summarize_report(reports[i]);
      }
    });
  } catch (const engine::JobStopped&) {
    return;
  }
  const engine::MergeSettings kept = settings_from_text(value_of(values, events::SETTINGS));
  // The check returns the refusal text, empty when the answer can be read. It works with the same
  // summaries and kept settings as the final reading below, so both come to the same result for
  // the same answer.
  std::optional<DialogAnswer> answer = form.edit_table(
      settings_dialog(summaries, kept),
      [&](const DialogAnswer& a) { return read_settings_answer(a, summaries, kept).refused; });
  if (!answer) return;
  // The hidden input is written here and nowhere earlier, so every return above leaves the former
  // settings in place.
  form.update(events::SETTINGS, settings_text(read_settings_answer(*answer, summaries, kept).settings));
}

}  // namespace tallyfold::app
