package com.rundle.runtime;

// One argument written so that the launcher's command-line splitter gives it
// back unchanged. The splitter knows no escape character: only a blank
// separates, double and single quotes group. Java on Windows joins arguments
// with blanks and passes an argument that begins and ends with a double quote
// (and does not end in \") as it is, so an argument in double quotes reaches
// the launcher exactly.
// Examples: abc -> abc; a b -> "a b"; it's -> "it's"; (empty) -> "".
final class CommandLineArgument {
  private CommandLineArgument() {}

  static String quote(String argument) {
    if (argument.indexOf('"') >= 0)
      throw new IllegalArgumentException("an argument with a double quote cannot reach the launcher: " + argument);
    boolean needsQuotes = argument.isEmpty() || argument.indexOf(' ') >= 0 || argument.indexOf('\'') >= 0
                          || argument.indexOf('\t') >= 0;
    if (!needsQuotes) return argument;
    // Java would take "...\" for an unquoted text and quote it again.
    if (argument.endsWith("\\"))
      throw new IllegalArgumentException("an argument that needs quotes cannot end with a backslash: " + argument);
    return "\"" + argument + "\"";
  }
}
