// TradeRows: rows in chunks that double in size and never move, their texts
// in large blocks that start small and grow.
#include "engine/trade_rows.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <type_traits>

namespace tallyfold::engine {

namespace {

// Text blocks start small, for the many exports of a few rows, and double up
// to kLastTextBlock; a row larger than the next block gets a block of its own.
constexpr std::size_t kFirstTextBlock = std::size_t{64} << 10;
constexpr std::size_t kLastTextBlock = std::size_t{4} << 20;

// No row destructor is ever run, so a member that owns memory, such as a std::string, would leak;
// this stops such a change at compile time.
static_assert(std::is_trivially_destructible_v<TradeRow>, "rows are dropped with their chunks");

}  // namespace

// Maps a row index to its chunk and the place within it. With F rows in the first chunk, row F
// gives bit_width(2) - 1 = chunk 1, place 0, and row 3F gives bit_width(4) - 1 = chunk 2, place 0.
std::pair<std::size_t, std::size_t> TradeRows::place(std::size_t i) noexcept {
  // Chunk c begins at row kFirstChunkRows * (2^c - 1).
  std::size_t c = static_cast<std::size_t>(std::bit_width((i >> kFirstChunkShift) + 1)) - 1;
  return {c, i - ((std::size_t{1} << c) - 1) * kFirstChunkRows};
}

// The index is not checked: `i` must be below the row count.
const TradeRow& TradeRows::operator[](std::size_t i) const noexcept {
  auto [c, k] = place(i);
  return std::launder(reinterpret_cast<const TradeRow*>(row_chunks_[c].get()))[k];
}

TradeRows::const_iterator TradeRows::begin() const noexcept { return const_iterator(this, 0); }
TradeRows::const_iterator TradeRows::end() const noexcept { return const_iterator(this, size_); }

// Points the iterator at row index_ and at the end of its chunk. That end is the chunk's capacity,
// so in the last chunk it can lie beyond the last filled row. At or past the end both pointers
// become null.
void TradeRows::const_iterator::enter_chunk() noexcept {
  if (index_ >= rows_->size_) {
    row_ = chunk_end_ = nullptr;
    return;
  }
  auto [c, k] = place(index_);
  const TradeRow* first = std::launder(reinterpret_cast<const TradeRow*>(rows_->row_chunks_[c].get()));
  row_ = first + k;
  chunk_end_ = first + (kFirstChunkRows << c);
}

TradeRows::TradeRows(std::initializer_list<std::array<std::string_view, 10>> rows) {
  for (const auto& values : rows) push_back(values);
}

TradeRows::TradeRows(const TradeRows& other) { *this = other; }

// Each row is pushed anew, because its text is a view into the source's blocks and must point into
// the copy's own. Building aside and moving at the end leaves the target untouched when an
// allocation throws.
TradeRows& TradeRows::operator=(const TradeRows& other) {
  if (this == &other) return *this;
  TradeRows copy;
  std::array<std::size_t, 10> ends;
  for (const TradeRow& row : other) {
    for (std::size_t i = 0; i < 10; ++i) ends[i] = row.ends[i];
    copy.push_packed(row.text, ends);
  }
  return *this = std::move(copy);
}

TradeRows::TradeRows(TradeRows&& other) noexcept { *this = std::move(other); }

// Only ownership of the blocks changes hands; rows and texts stay at their addresses, so the views
// inside the rows remain valid. The source ends up empty and usable: its chunk list must be
// cleared along with size_, since emplace_row() compares the two.
TradeRows& TradeRows::operator=(TradeRows&& other) noexcept {
  if (this == &other) return *this;
  text_blocks_ = std::move(other.text_blocks_);
  row_chunks_ = std::move(other.row_chunks_);
  free_ = std::exchange(other.free_, nullptr);
  free_size_ = std::exchange(other.free_size_, 0);
  size_ = std::exchange(other.size_, 0);
  other.text_blocks_.clear();
  other.row_chunks_.clear();
  return *this;
}

// Rows are only appended, so the chunk needed is at most one past the last. The count rises after
// the allocation, so a failed one leaves it unchanged.
TradeRow& TradeRows::emplace_row() {
  auto [c, k] = place(size_);
  if (c == row_chunks_.size()) {
    row_chunks_.push_back(allocate_large_block(sizeof(TradeRow) * (kFirstChunkRows << c)));
  }
  TradeRow* row = ::new (row_chunks_[c].get() + k * sizeof(TradeRow)) TradeRow{};
  ++size_;
  return *row;
}

// Hands out the next `n` bytes of the current block. When they don't fit, a new block is started
// and the old one's remainder is given up, so a row's text is always contiguous.
char* TradeRows::reserve_text(std::size_t n) {
  if (n > free_size_) {
    // The block count picks the size: 64 KiB, then 128 KiB, reaching 4 MiB with the seventh block.
    // The bound of 16 keeps the shift from growing with the count.
    std::size_t next = std::min(kLastTextBlock, kFirstTextBlock << std::min<std::size_t>(text_blocks_.size(), 16));
    std::size_t wanted = std::max(n, next);
    text_blocks_.push_back(allocate_large_block(wanted));
    free_ = text_blocks_.back().get();
    free_size_ = usable_size(text_blocks_.back(), wanted);
  }
  char* at = free_;
  free_ += n;
  free_size_ -= n;
  return at;
}

// `ends` holds running end offsets into `packed`, ascending and within its size; this is not
// checked. Text is reserved before the row is made, so a failure there adds no row.
void TradeRows::push_packed(std::string_view packed, const std::array<std::size_t, 10>& ends) {
  // The offsets are stored in 32 bits, so a longer text would be cut short by the casts below.
  if (packed.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("trade row too long");
  char* at = packed.empty() ? nullptr : reserve_text(packed.size());
  TradeRow& row = emplace_row();
  if (at != nullptr) {
    std::memcpy(at, packed.data(), packed.size());
    row.text = std::string_view(at, packed.size());
  }
  for (std::size_t i = 0; i < 10; ++i) row.ends[i] = static_cast<std::uint32_t>(ends[i]);
}

// Joins the values without separators and records where each ends: "12", "" and "buy" become
// "12buy" with ends 2, 2, 5.
void TradeRows::push_back(const std::array<std::string_view, 10>& values) {
  std::size_t total = 0;
  for (std::string_view v : values) total += v.size();
  if (total > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("trade row too long");
  char* at = total == 0 ? nullptr : reserve_text(total);
  TradeRow& row = emplace_row();
  std::size_t end = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // An empty view may carry a null pointer, and `at` is null when all values are empty; memcpy
    // must get neither.
    if (!values[i].empty()) std::memcpy(at + end, values[i].data(), values[i].size());
    end += values[i].size();
    row.ends[i] = static_cast<std::uint32_t>(end);
  }
  if (total != 0) row.text = std::string_view(at, total);
}

// A value runs from its predecessor's end to its own: with ends 2, 2, 5, value(1) is empty and
// value(2) is the three characters from offset 2.
std::string_view TradeRow::value(std::size_t i) const noexcept {
  if (i >= ends.size()) return {};
  std::size_t begin = i == 0 ? 0 : ends[i - 1];
  return text.substr(begin, ends[i] - begin);
}

// The name must match a header exactly, case included. An unknown name gives the same empty view
// as an empty value.
std::string_view TradeRow::operator[](std::string_view name) const noexcept {
  for (std::size_t i = 0; i < HEADERS.size(); ++i)
    if (HEADERS[i] == name) return value(i);
  return {};
}

}  // namespace tallyfold::engine
