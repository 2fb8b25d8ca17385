// The figure notes: one section per part of the page, each figure named
// once with a definition, the portfolio's formulas among them.
#include "engine/figure_notes.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace tallyfold::engine {
namespace {

TEST(FigureNotes, EverySectionAndFigureIsNamedOnceWithADefinition) {
  std::set<std::string_view> titles;
  for (const NoteSection& section : figure_notes()) {
    EXPECT_TRUE(titles.insert(section.title).second) << section.title;
    EXPECT_FALSE(section.notes.empty()) << section.title;
    // Starts afresh for each section, so a figure's name may recur in different sections but not
    // within one.
    std::set<std::string_view> names;
    for (const FigureNote& note : section.notes) {
      EXPECT_TRUE(names.insert(note.name).second) << section.title << ": " << note.name;
      EXPECT_FALSE(note.definition.empty()) << note.name;
    }
    // Compares addresses: the lookup must return the very element of the list, not an equal copy.
    EXPECT_EQ(figure_note_section(section.title), &section);
  }
  EXPECT_EQ(figure_note_section("no such part"), nullptr);
}

TEST(FigureNotes, ThePortfolioPartsComeInPageOrderWithTheirFormulas) {
  std::string order;
  // Each title is followed by a bar, so the single search below checks that the seven titles stand
  // next to each other in this order. Sections before or after them are free to change, but one
  // put in between fails the test.
  for (const NoteSection& section : figure_notes()) order += std::string(section.title) + "|";
  EXPECT_NE(order.find("統計|月別損益|レポート別|相関|リスク指標|モンテカルロ|同時保有|"), std::string::npos)
      << order;
  auto text_of = [](std::string_view title) {
    std::string all;
    for (const FigureNote& note : figure_note_section(title)->notes) all += std::string(note.definition);
    return all;
  };
  // Searches for fragments of the joined definitions, so the wording around them may change.
  EXPECT_NE(text_of("リスク指標").find("√252"), std::string::npos);
  EXPECT_NE(text_of("リスク指標").find("365.25"), std::string::npos);
  EXPECT_NE(text_of("相関").find("20日未満"), std::string::npos);
  EXPECT_NE(text_of("モンテカルロ").find("ceil(q × N)"), std::string::npos);
  EXPECT_NE(text_of("損益曲線").find("含み損"), std::string::npos);
}

}  // namespace
}  // namespace tallyfold::engine
