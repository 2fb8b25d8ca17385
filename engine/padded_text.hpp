// Texts that can be read a whole block at a time: a PaddedView is a text
// of which kReadable bytes from its start can be read (the text and
// whatever follows it), so a writer may move a short text as one block
// without looking at its size first. Only a buffer known to hold those
// bytes makes one: a PaddedText (a copy that owns its padding), or a view
// into text whose buffer goes on far enough (PaddedView::within()).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tallyfold::engine {

class PaddedText;

/// A text readable for kReadable bytes from its start; it lives as long
/// as the buffer it was made from.
class PaddedView {
 public:
  /// Bytes that can be read from data().
  static constexpr std::size_t kReadable = 16;

  /// The empty text (its bytes are zeros).
  constexpr PaddedView() noexcept : text_(kZeros, 0) {}

  /// `text` when the buffer holding it goes on to `end` and kReadable bytes
  /// from its start lie before that; else nothing (copy it to a PaddedText).
  static std::optional<PaddedView> within(std::string_view text, const char* end) noexcept {
    if (end - text.data() < static_cast<std::ptrdiff_t>(kReadable)) return std::nullopt;
    return PaddedView(text);
  }

  constexpr const char* data() const noexcept { return text_.data(); }
  constexpr std::size_t size() const noexcept { return text_.size(); }
  constexpr bool empty() const noexcept { return text_.empty(); }
  constexpr char operator[](std::size_t i) const noexcept { return text_[i]; }
  constexpr std::string_view text() const noexcept { return text_; }
  constexpr operator std::string_view() const noexcept { return text_; }

  friend constexpr bool operator==(PaddedView a, std::string_view b) noexcept { return a.text_ == b; }

 private:
  friend class PaddedText;
  static constexpr char kZeros[kReadable] = {};

  explicit constexpr PaddedView(std::string_view text) noexcept : text_(text) {}

  std::string_view text_;  // the text; kReadable bytes from its start are readable
};

/// A copy of a text followed by kReadable zero bytes, reused from text to
/// text: view() is readable as a PaddedView until the next assign().
class PaddedText {
 public:
  /// Copies `text`, with the padding after it.
  void assign(std::string_view text) {
    bytes_.assign(text);
    size_ = text.size();
    bytes_.append(PaddedView::kReadable, '\0');
  }

  PaddedView view() const noexcept { return PaddedView(std::string_view(bytes_.data(), size_)); }
  /// The `size` bytes from `begin` of the text (within it): the padding
  /// follows them too.
  PaddedView view(std::size_t begin, std::size_t size) const noexcept {
    return PaddedView(std::string_view(bytes_.data() + begin, size));
  }

 private:
  std::string bytes_ = std::string(PaddedView::kReadable, '\0');  // the text, then kReadable zeros
  std::size_t size_ = 0;                                          // the text's size
};

}  // namespace tallyfold::engine
