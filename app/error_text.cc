#include "app/error_text.hpp"

#include <new>
#include <string_view>

#include "engine/errors.hpp"

namespace tallyfold::app {

namespace {

// The Japanese wording of an engine operation around the quoted path.
struct Wording {
  std::string_view action;  // the engine's English verb phrase
  std::string_view before;  // text before the quoted path
  std::string_view after;   // text after it
};

constexpr Wording WORDINGS[] = {
    {"cannot read", "", " を読み込めません"},
    {"cannot write", "", " に書き込めません"},
    {"cannot create folder", "フォルダー ", " を作成できません"},
};

// An operation the window doesn't know yet still names its path.
constexpr Wording UNKNOWN = {"", "", " を処理できません"};

// The engine's own reasons (those without a system code) in Japanese: an
// English text, or its beginning and end around a part that is kept (a
// path, a number); `japanese` holds "{}" where that part goes. Reasons not
// listed are shown as the engine gives them.
struct Reason {
  std::string_view english_start;
  std::string_view english_end;
  bool exact;
  std::string_view japanese;
};

constexpr Reason REASONS[] = {
    {"not a regular file", "", true, "通常のファイルではありません"},
    {"out of memory", "", true, "メモリーが足りません"},
    {"it is the same file as the report \"", "\"", false, "レポート \"{}\" と同じファイルです"},
    {"larger than the HTML parsers' limit of ", " bytes", false, "HTML の解析の上限（{} バイト）を超えています"},
    {"the UTF-16 text is cut short", "", true, "UTF-16 のテキストが途中で切れています"},
    {"the MT5 report is cut short", "", true, "MT5 のレポートが途中で切れています"},
    {"the workbook is damaged or cut short", "", true, "ブック（.xlsx）が壊れているか途中で切れています"},
    {"not an .xlsx workbook", "", true, "Excel のブック（.xlsx）ではありません"},
    {"the workbook is not an MT5 report", "", true, "ブックは MT5 のレポートではありません"},
    {"a part of the workbook inflates beyond ", " MiB", false,
     "ブックの中身が展開すると上限（{} MiB）を超えます"},
    {"the workbook's rows take more than ", " bytes of memory", false,
     "ブックの行が使うメモリーが上限（{} バイト）を超えます"},
    {"the workbook's deals take more than ", " bytes of memory", false,
     "ブックの約定が使うメモリーが上限（{} バイト）を超えます"},
    {"the time of deal ", " can't be read", false, "約定 {} の時刻が読み取れません"},
};

std::string program_reason(const std::string& reason) {
  for (const Reason& r : REASONS) {
    if (r.exact) {
      if (reason == r.english_start) return std::string(r.japanese);
      continue;
    }
    const std::size_t fixed = r.english_start.size() + r.english_end.size();
    if (reason.size() < fixed || !reason.starts_with(r.english_start) || !reason.ends_with(r.english_end)) continue;
    std::string kept = reason.substr(r.english_start.size(), reason.size() - fixed);
    std::string text(r.japanese);
    text.replace(text.find("{}"), 2, kept);
    return text;
  }
  return reason;
}

// The problems a user can mend, said as what to do after the path.
std::string_view problem_wording(engine::FileProblem problem) {
  switch (problem) {
    case engine::FileProblem::in_use:
      return " はほかのプログラム（Excel など）で開かれています。閉じてからもう一度お試しください。";
    case engine::FileProblem::folder:
      return " はフォルダーです。ファイルを指定してください。";
    case engine::FileProblem::other:
      break;
  }
  return {};
}

}  // namespace

std::string describe_failure(const std::exception& failure) {
  if (const auto* file = dynamic_cast<const engine::FileError*>(&failure)) {
    if (std::string_view problem = problem_wording(file->problem()); !problem.empty())
      return '"' + file->path() + '"' + std::string(problem);
    const Wording* wording = &UNKNOWN;
    for (const Wording& w : WORDINGS) {
      if (file->action() == w.action) wording = &w;
    }
    std::string reason = file->code() != 0 ? system_message_for_user(file->code()) : program_reason(file->reason());
    if (reason.empty()) reason = file->reason();
    std::string text(wording->before);
    text += '"' + file->path() + '"';
    text += wording->after;
    text += "：";
    text += reason;
    return text;
  }
  if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) return "メモリーが足りません";
  return failure.what();
}

}  // namespace tallyfold::app
