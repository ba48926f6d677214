/*
 * Checks the helpers that treat a user-perceived character as one unit. first_chars counts code
 * points but never keeps part of a character. The cluster steppers move byte offsets between
 * character boundaries. tidy_direction_controls drops bidirectional controls that are unmatched,
 * wrap nothing, nest too deep or crowd into runs.
 */
#include "base/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace vantor {
namespace unicode_test {

const std::string kFlag = "\U0001F1EF\U0001F1F5";                                          // 🇯🇵
const std::string kFamily = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";  // 👨‍👩‍👧‍👦
const std::string kAccented = "e\u0301";                                                   // é as e + U+0301

std::string repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) {
    text += piece;
  }
  return text;
}

TEST(FirstChars, CutsBeforeACharacterThatWouldCrossTheCount) {
  // A character is taken only if all its code points fit. The family is seven code points, so 1 +
  // 7 > 5 leaves only "a"; three flags are six code points, so a count of 5 keeps two flags.
  const struct {
    const char* name;
    std::string text;
    std::size_t count;
    std::string expected;
  } cases[] = {
      {"shorter than the count", "ab", 5, "ab"},
      {"code points, not bytes", "\u00e9\u00e9\u00e9", 2, "\u00e9\u00e9"},
      {"a flag whole", "ab" + kFlag, 4, "ab" + kFlag},
      {"half a flag stays out", "ab" + kFlag, 3, "ab"},
      {"a letter keeps its accent", "ab" + kAccented + "c", 3, "ab"},
      {"a family joined by zero-width joiners", "a" + kFamily, 5, "a"},
      {"flags pair up from the start", repeat(kFlag, 3), 5, repeat(kFlag, 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(first_chars(c.text, c.count), c.expected);
  }
}

TEST(Clusters, StepOverWholeCharacters) {
  // Byte layout: "a" sits at 0 and the family runs from 1 to family_end. The e starts at
  // family_end with its accent one byte later, and the flag runs from accent_end to the end.
  const std::string text = "a" + kFamily + kAccented + kFlag;
  const std::size_t family_end = 1 + kFamily.size();
  const std::size_t accent_end = family_end + kAccented.size();
  EXPECT_EQ(next_cluster(text, 1), family_end);
  EXPECT_EQ(next_cluster(text, 2), family_end) << "from inside a code point";
  EXPECT_EQ(previous_cluster(text, text.size()), accent_end);
  // family_end + 1 is where U+0301 starts, inside the character that begins at the e, so the floor
  // moves back to family_end.
  EXPECT_EQ(cluster_floor(text, family_end + 1), family_end) << "the accent belongs to its letter";
  EXPECT_EQ(cluster_floor(text, accent_end), accent_end);
}

// Direction controls, written as <name> in the cases.
std::string controls(std::string text) {
  const std::pair<const char*, const char*> names[] = {
      {"<LRM>", "\u200E"}, {"<RLM>", "\u200F"}, {"<LRE>", "\u202A"}, {"<RLE>", "\u202B"}, {"<PDF>", "\u202C"},
      {"<RLO>", "\u202E"}, {"<LRI>", "\u2066"}, {"<RLI>", "\u2067"}, {"<PDI>", "\u2069"},
  };
  for (const auto& [name, control] : names) {
    // Each search restarts at the front. The loop still ends, because no control character it
    // writes contains a '<'.
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name)) {
      text.replace(at, std::string_view(name).size(), control);
    }
  }
  return text;
}

TEST(TidyDirectionControls, DropsWhatChangesNothingOrOnlyCrowds) {
  const struct {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"plain text", "Rook", "Rook"},
      {"balanced pairs stay", "<RLE>ab<PDF> <LRI>cd<PDI>", "<RLE>ab<PDF> <LRI>cd<PDI>"},
      {"a run of marks keeps its first and last", "<LRM><RLM><LRM><RLM>x", "<LRM><RLM>x"},
      {"a run of one mark keeps one", repeat("<RLM>", 1000) + "Rook", "<RLM>Rook"},
      {"closers with nothing open", "<PDF><PDI>ab", "ab"},
      {"openers never closed", "<RLO>ab<LRI>", "ab"},
      {"a line break closes everything", "<RLO>ab\ncd<PDF>", "ab\ncd"},
      {"pairs around nothing but controls", "<LRE><PDF><LRI><RLM><PDI>" + repeat("<RLE><PDF>", 500) + "a", "a"},
      {"an isolate's closer closes the embeddings inside it", "<LRI><RLE>a<PDI>b", "<LRI><RLE>a<PDI>b"},
      {"a closer can't reach past an isolate", "<RLE><LRI>a<PDF><PDI>", "<LRI>a<PDI>"},
      {"nesting past eight levels", repeat("<RLE>", 20) + "a" + repeat("<PDF>", 20),
       repeat("<RLE>", 8) + "a" + repeat("<PDF>", 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tidy_direction_controls(controls(c.text)), controls(c.expected));
  }
}

}  // namespace unicode_test
}  // namespace vantor
