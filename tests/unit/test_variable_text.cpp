// Literal replacement with its log lines and length bound, the launcher names,
// the environment-block walk and the JVM home rule.
#include "jvmlaunch/variable_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Collects log lines in call order. The callback from log() captures this, so the Recorder must
// stay alive and in place for as long as the callback may be called.
struct Recorder {
  std::vector<std::string> lines;
  ExpansionLog log() {
    return [this](const std::string& line) { lines.push_back(line); };
  }
};

// One replacement in text of name by value. The lines field holds the exact log expected, one
// entry per replacement, and is empty where nothing is replaced.
struct ReplaceCase {
  const char* why;
  std::string text, name, value;
  std::string expected;
  std::vector<std::string> lines;
};

// The rule behind most cases is that the search resumes after the inserted value and never looks
// back into it. Replacing "%AB%" by "%A" in "%AB%B%" gives "%AB%", but the search goes on at "B%",
// so the name formed across the seam stays. Without this, a value containing its own name, such as
// "<%X%>", would be expanded again and again.
TEST(ReplaceAll, Cases) {
  const ReplaceCase cases[] = {
      {"three occurrences, one line each with the text after that replacement",
       "a${VELKIT_TEMPDIR}b${VELKIT_TEMPDIR}${VELKIT_TEMPDIR}", "${VELKIT_TEMPDIR}", "T",
       "aTbTT",
       {"expanding ${VELKIT_TEMPDIR} to T in aTb${VELKIT_TEMPDIR}${VELKIT_TEMPDIR}.",
        "expanding ${VELKIT_TEMPDIR} to T in aTbT${VELKIT_TEMPDIR}.",
        "expanding ${VELKIT_TEMPDIR} to T in aTbTT."}},
      {"a value containing the name is not expanded again", "x%X%y", "%X%", "<%X%>", "x<%X%>y",
       {"expanding %X% to <%X%> in x<%X%>y."}},
      {"a name formed by the value and the following text is not found", "%AB%B%", "%AB%", "%A", "%AB%",
       {"expanding %AB% to %A in %AB%."}},
      {"no occurrence: unchanged, no line", "plain text", "%X%", "v", "plain text", {}},
      {"letter case is significant", "${foo}", "${Foo}", "bar", "${foo}", {}},
      {"empty value removes the name", "a%X%b", "%X%", "", "ab", {"expanding %X% to  in ab."}},
      {"whole text", "%X%", "%X%", "C:\\app\\", "C:\\app\\", {"expanding %X% to C:\\app\\ in C:\\app\\."}},
      {"empty pattern of a per-drive entry", "a${}b", "${}", "C:=C:\\w", "aC:=C:\\wb",
       {"expanding ${} to C:=C:\\w in aC:=C:\\wb."}},
      {"empty name changes nothing", "abc", "", "x", "abc", {}},
      {"adjacent occurrences", "%X%%X%", "%X%", "ab", "abab",
       {"expanding %X% to ab in ab%X%.", "expanding %X% to ab in abab."}},
  };
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(c.why);
    // A fresh recorder for each case keeps lines of one case out of the next comparison.
    Recorder recorder;
    // replaceAll edits its argument in place, so it works on a copy of the constant case.
    std::string text = c.text;
    size_t made = replaceAll(text, c.name, c.value, recorder.log());
    EXPECT_EQ(text, c.expected);
    EXPECT_EQ(recorder.lines, c.lines);
    // Count and log agree here because no case reaches the length limit. A refused replacement
    // adds a line without being counted.
    EXPECT_EQ(made, c.lines.size());
  }
}

TEST(ReplaceAll, StopsBeforeTheTextOutgrowsTheLimit) {
  // Three occurrences, each replacement grows the text by 2: the first two fit
  // (the second exactly reaches 8191), the third would not.
  std::string text = "%X%%X%%X%" + std::string(kMaxVariableText - 4 - 9, 'a');
  // Nine characters of names and 8178 letters make 8187. The replacements then give 8189 and 8191,
  // and a third would give 8193.
  ASSERT_EQ(text.size(), kMaxVariableText - 4);
  Recorder recorder;
  EXPECT_EQ(replaceAll(text, "%X%", "12345", recorder.log()), 2u);
  EXPECT_EQ(text.size(), kMaxVariableText);
  EXPECT_EQ(text.substr(0, 13), "1234512345%X%");
  // Two lines for the replacements made and one for the refusal, while the returned count stays at
  // 2.
  ASSERT_EQ(recorder.lines.size(), 3u);
  EXPECT_EQ(recorder.lines[2], "not expanding %X% in " + text + ": the text would grow beyond 8191 characters.");

  // A shrinking replacement still works at the limit.
  EXPECT_EQ(replaceAll(text, "%X%", "", nullptr), 1u);
  // Removing the remaining three-character name takes 8191 down to 8188. The bound applies to the
  // resulting length, so a full text can still be edited.
  EXPECT_EQ(text.size(), kMaxVariableText - 3);
}

TEST(ReplaceAll, ValueTooLongForTheTextIsNotInserted) {
  std::string text = "a%X%b";
  Recorder recorder;
  // The value alone fits the limit, but with the surrounding "a" and "b" the result would be 8193
  // characters. The value is refused whole, not shortened to fit.
  EXPECT_EQ(replaceAll(text, "%X%", std::string(kMaxVariableText, 'v'), recorder.log()), 0u);
  EXPECT_EQ(text, "a%X%b");
  ASSERT_EQ(recorder.lines.size(), 1u);
  // rfind with start position 0 can match only at the beginning, so this checks the prefix of the
  // line.
  EXPECT_EQ(recorder.lines[0].rfind("not expanding %X% in a%X%b:", 0), 0u);
}

TEST(ReplaceAll, OverlongTextIsCutToTheLimit) {
  std::string text = std::string(kMaxVariableText, 'a') + "%X%";
  // The text starts at 8194 characters, and the cut to 8191 removes exactly the trailing name.
  // Nothing is left to replace, hence the count of 0 despite the name in the input.
  EXPECT_EQ(replaceAll(text, "%X%", "v", nullptr), 0u);
  EXPECT_EQ(text, std::string(kMaxVariableText, 'a'));
}

// In order: executable directory, launcher temporary directory, JVM home and general temporary
// directory. The first and last end in a backslash, which expansion keeps as it is, so
// "%RUNDLE_EXEDIR%\lib" yields a doubled one.
const LauncherValues kValues = {"C:\\app\\", "C:\\tmp\\rndl1_dir1", "D:\\java\\bin\\..", "C:\\tmp\\"};

// Each value except the general temporary directory answers to several spellings, and all of them
// must give the same text. The path list separator is not among the values passed in. The last
// case shows that names in another letter case are left alone.
TEST(LauncherVariables, EveryNameAndItsValue) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"%RUNDLE_EXEDIR%\\lib", "C:\\app\\\\lib"},
      {"%VELKIT_EXEDIR%|${RUNDLE_EXEDIR}|${VELKIT_EXEDIR}|${launcher:sys.launcherDirectory}",
       "C:\\app\\|C:\\app\\|C:\\app\\|C:\\app\\"},
      {"%RUNDLE_TEMPDIR%|%VELKIT_TEMPDIR%|${RUNDLE_TEMPDIR}|${VELKIT_TEMPDIR}|${launcher:sys.launcherTempDirectory}",
       "C:\\tmp\\rndl1_dir1|C:\\tmp\\rndl1_dir1|C:\\tmp\\rndl1_dir1|C:\\tmp\\rndl1_dir1|C:\\tmp\\rndl1_dir1"},
      {"%RUNDLE_PATHLIST_SEPARATOR%%VELKIT_PATHLIST_SEPARATOR%${RUNDLE_PATHLIST_SEPARATOR}"
       "${VELKIT_PATHLIST_SEPARATOR}${launcher:sys.pathlistSeparator}",
       ";;;;;"},
      {"%RUNDLE_JVM_HOME%|%VELKIT_JVM_HOME%|${RUNDLE_JVM_HOME}|${VELKIT_JVM_HOME}|${launcher:sys.jvmHome}",
       "D:\\java\\bin\\..|D:\\java\\bin\\..|D:\\java\\bin\\..|D:\\java\\bin\\..|D:\\java\\bin\\.."},
      {"${launcher:sys.tempDir}x", "C:\\tmp\\x"},
      {"%rundle_exedir% ${Rundle_ExeDir} ${launcher:sys.jvmhome}", "%rundle_exedir% ${Rundle_ExeDir} ${launcher:sys.jvmhome}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    expandLauncherVariables(text, kValues, nullptr);
    EXPECT_EQ(text, c.expected);
  }
}

TEST(LauncherVariables, LaterNamesSeeEarlierValues) {
  // The temporary directory's value names the JVM home, which comes later in
  // the order; the JVM home's value names the executable directory, which
  // came earlier and stays.
  LauncherValues values = kValues;
  values.tempDirectory = "${RUNDLE_JVM_HOME}";
  values.jvmHome = "%RUNDLE_EXEDIR%";
  std::string text = "%RUNDLE_TEMPDIR%";
  Recorder recorder;
  expandLauncherVariables(text, values, recorder.log());
  EXPECT_EQ(text, "%RUNDLE_EXEDIR%");
  // Exactly two lines show that there is one pass over the names: the executable directory's turn
  // is over when its name appears, so it gets no third line.
  EXPECT_EQ(recorder.lines, (std::vector<std::string>{
                                "expanding %RUNDLE_TEMPDIR% to ${RUNDLE_JVM_HOME} in ${RUNDLE_JVM_HOME}.",
                                "expanding ${RUNDLE_JVM_HOME} to %RUNDLE_EXEDIR% in %RUNDLE_EXEDIR%."}));
}

// An empty value still counts as a value: the name is replaced by nothing and does not remain in
// the text.
TEST(LauncherVariables, EmptyValuesBeforeTheyAreKnown) {
  std::string text = "[${launcher:sys.jvmHome}][%RUNDLE_TEMPDIR%]";
  expandLauncherVariables(text, {"C:\\app\\", "", "", "C:\\tmp\\"}, nullptr);
  EXPECT_EQ(text, "[][]");
}

// An environment block from its entries, each ended by a zero, then the final zero.
std::string block(const std::vector<std::string>& entries) {
  std::string b;
  // The zero is appended as a character. As a string literal "\0" it would add nothing, and the
  // entries would run together.
  for (const std::string& e : entries) b += e + '\0';
  return b + '\0';
}

// Entries are walked once in block order, each with two passes: the name as written, then the name
// in upper case. For "X=<${X}>" both patterns are the same, so the second pass finds the name
// inside the value just inserted and gives "<<${X}>>". For "Xy" the second pass looks for "${XY}"
// and finds nothing.
TEST(EnvironmentBlock, Cases) {
  struct Case {
    const char* why;
    std::vector<std::string> entries;
    std::string text, expected;
  } cases[] = {
      {"as written and in upper case; other cases stay", {"Foo=bar"}, "${Foo} ${FOO} ${foo}", "bar bar ${foo}"},
      {"earlier entry's value resolved by a later entry", {"A=${B}", "B=x"}, "${A}", "x"},
      {"later entry's value is not revisited", {"B=x", "A=${B}"}, "${A}", "${B}"},
      {"value split at the first equals sign", {"K=a=b"}, "${K}", "a=b"},
      {"per-drive entry: empty name", {"=C:=C:\\work"}, "${}", "C:=C:\\work"},
      {"entry without equals sign is skipped", {"NOEQUALS", "Z=1"}, "${NOEQUALS}${Z}", "${NOEQUALS}1"},
      {"upper-case name: second pass expands inside the first value", {"X=<${X}>"}, "${X}", "<<${X}>>"},
      {"mixed-case name: second pass looks for the upper-case pattern only", {"Xy=<${Xy}>"}, "${Xy}", "<${Xy}>"},
      {"only ASCII letters change case", {"a\xe4=v"}, "${a\xe4} ${A\xe4}", "v v"},
      {"empty value", {"E="}, "[${E}]", "[]"},
      {"no match leaves the text", {"P=q"}, "${Q} %P%", "${Q} %P%"},
      {"empty block", {}, "${A}", "${A}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The block contains embedded zeros and is handed over as a bare pointer, so the string that
    // owns it must outlive the call.
    std::string env = block(c.entries);
    std::string text = c.text;
    expandEnvironmentBlock(text, env.c_str(), nullptr);
    EXPECT_EQ(text, c.expected);
  }
}

TEST(EnvironmentBlock, LogsEveryPassThatReplaces) {
  std::string env = block({"Foo=bar"});
  std::string text = "${Foo}/${FOO}";
  Recorder recorder;
  expandEnvironmentBlock(text, env.c_str(), recorder.log());
  // The order of the lines shows that the spelling as written is handled before the upper-case
  // one.
  EXPECT_EQ(recorder.lines, (std::vector<std::string>{"expanding ${Foo} to bar in bar/${FOO}.",
                                                      "expanding ${FOO} to bar in bar/bar."}));
}

TEST(EnvironmentBlock, OverlongEntryIsSkipped) {
  // With "=vv" the entry is 8189 + 3 = 8192 characters, one more than allowed.
  std::string longName(kMaxVariableText - 2, 'L');
  std::string env = block({longName + "=vv", "S=s"});
  std::string text = "${S}";
  Recorder recorder;
  expandEnvironmentBlock(text, env.c_str(), recorder.log());
  EXPECT_EQ(text, "s");
  // The skip is logged first, then the expansion of S, which proves that the walk goes on behind
  // the skipped entry. The skip line shows only the first 32 characters of the entry.
  ASSERT_EQ(recorder.lines.size(), 2u);
  EXPECT_EQ(recorder.lines[0], "skipping environment entry " + std::string(32, 'L') + "...: longer than 8191 characters.");
}

TEST(EnvironmentBlock, NullBlockDoesNothing) {
  std::string text = "${A}";
  expandEnvironmentBlock(text, nullptr, nullptr);
  EXPECT_EQ(text, "${A}");
}

// An exact "javaw.exe" ending loses nine characters, and any other path loses eight, the length of
// "java.exe". A path shorter than that, such as "abc", is dropped whole and leaves just "..". The
// ".." is appended as text and the path is not normalised.
TEST(JvmHome, FromTheJavaExecutable) {
  struct Case {
    const char* executable;
    const char* home;
  } cases[] = {
      {"D:\\java\\bin\\java.exe", "D:\\java\\bin\\.."},
      {"D:\\java\\bin\\javaw.exe", "D:\\java\\bin\\.."},
      {"C:\\jre\\bin\\javaw.exe", "C:\\jre\\bin\\.."},
      {"C:\\x\\JAVAW.EXE", "C:\\x\\J.."},  // compared exactly: only eight dropped
      {"java.exe", ".."},
      {"abc", ".."},
  };
  for (const Case& c : cases) EXPECT_EQ(jvmHomeFor(c.executable), c.home) << c.executable;
  // No length limit here: the library loading takes the whole path (the variable is cut by setJvmHome).
  const std::string folder(kMaxVariableText + 100, 'd');
  // The folder alone has 8291 characters, already over the variable limit, and must come back
  // complete.
  EXPECT_EQ(jvmHomeFor(folder + "\\bin\\java.exe"), folder + "\\bin\\..");
}

}  // namespace
