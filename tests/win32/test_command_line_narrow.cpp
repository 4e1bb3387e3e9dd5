// Narrow command-line splitting through the ANSI code page.
#include "base/command_line_narrow.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

// Checks that a narrow command line is split at blanks, with either kind of quote holding a token
// together, and that ANSI characters come through unharmed. The splitter reads at most 8191
// characters and appends to the caller's vector, so a test that wants only new tokens passes an
// empty one.
TEST(SplitCommandLineNarrow, SplitsLikeTheWideSplitter) {
  // A tab does not separate, two blanks make no empty token, and an empty pair of quotes gives one
  // empty token where an empty text gives none.
  struct {
    std::string text;
    std::vector<std::string> tokens;
  } cases[] = {
      {"", {}},
      {"-Xms64m -Dx=1", {"-Xms64m", "-Dx=1"}},
      {"-Xms64m \"-classpath/p C:\\My Lib\\boot.jar\" -Dx=1", {"-Xms64m", "-classpath/p C:\\My Lib\\boot.jar", "-Dx=1"}},
      {"-classpath/p C:\\My Lib\\boot.jar", {"-classpath/p", "C:\\My", "Lib\\boot.jar"}},
      {"'-Da=b c'  -Db", {"-Da=b c", "-Db"}},
      {"-Da\t-Db", {"-Da\t-Db"}},
      {"\"\"", {""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> tokens;
    splitCommandLineNarrow(c.text, tokens);
    EXPECT_EQ(tokens, c.tokens);
  }
}

TEST(SplitCommandLineNarrow, KeepsTheAnsiCodePagesCharacters) {
  // "Größe" in the ANSI code page survives the round trip through UTF-16.
  std::wstring wide = L"-Dname=Gr\u00f6\u00dfe \"-Dpath=C:\\\u00c4 \u00d6\"";
  int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  // n counts the terminating zero, which the string holds beyond its size.
  std::string text(n - 1, '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, &text[0], n, nullptr, nullptr);
  std::vector<std::string> tokens;
  splitCommandLineNarrow(text, tokens);
  ASSERT_EQ(tokens.size(), 2u);
  // Expected tokens are cut from the narrowed text, because its bytes depend on the machine's code
  // page.
  EXPECT_EQ(tokens[0], text.substr(0, text.find(' ')));
  EXPECT_EQ(tokens[1], text.substr(text.find('"') + 1, text.rfind('"') - text.find('"') - 1));
}

TEST(SplitCommandLineNarrow, ReadsAtMost8191Characters) {
  std::string text = std::string(8190, 'a') + " bcd";
  std::vector<std::string> tokens;
  splitCommandLineNarrow(text, tokens);
  ASSERT_EQ(tokens.size(), 1u) << "the blank at 8191 is the last character read";
  EXPECT_EQ(tokens[0], std::string(8190, 'a'));
  tokens.clear();
  // 8189 characters, the blank and 'b' make 8191, so the second token is cut to its first letter.
  splitCommandLineNarrow(std::string(8189, 'a') + " bcd", tokens);
  EXPECT_EQ(tokens, (std::vector<std::string>{std::string(8189, 'a'), "b"}));
}

TEST(SplitCommandLineNarrow, AppendsToWhatIsThere) {
  std::vector<std::string> tokens{"first"};
  splitCommandLineNarrow("second third", tokens);
  EXPECT_EQ(tokens, (std::vector<std::string>{"first", "second", "third"}));
}
