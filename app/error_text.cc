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

}  // namespace

std::string describe_failure(const std::exception& failure) {
  if (const auto* file = dynamic_cast<const engine::FileError*>(&failure)) {
    const Wording* wording = &UNKNOWN;
    for (const Wording& w : WORDINGS) {
      if (file->action() == w.action) wording = &w;
    }
    std::string reason = file->code() != 0 ? system_message_for_user(file->code()) : std::string();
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
