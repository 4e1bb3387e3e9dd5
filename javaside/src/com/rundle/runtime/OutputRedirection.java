package com.rundle.runtime;

import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.PrintStream;

// System.err and System.out into the files the launcher names: appended to,
// created when missing, written in UTF-8 and flushed with every write, so that
// nothing is lost when the application ends the process with System.exit.
final class OutputRedirection {
  private OutputRedirection() {}

  // Both names empty: nothing changes. The two streams share one file when
  // both name the same one, so that their lines keep their order.
  static void apply(String errorName, String outputName) {
    PrintStream originalErr = System.err;
    File errorFile = target(errorName, originalErr);
    File outputFile = target(outputName, originalErr);
    PrintStream err = errorFile == null ? null : open(errorFile, originalErr);
    PrintStream out = null;
    if (outputFile != null) out = outputFile.equals(errorFile) && err != null ? err : open(outputFile, originalErr);
    if (err != null) System.setErr(err);
    if (out != null) System.setOut(out);
  }

  // The file a launcher argument names, or null for none. The launcher has
  // made every name absolute except one that still begins with "$" after its
  // own expansion: there "${name}" stands for the Java system property `name`
  // (for example "${user.home}\setup.log"), and a name still relative after
  // that is taken in the media file's folder.
  static File target(String name, PrintStream complaints) {
    if (name == null || name.isEmpty()) return null;
    if (!name.startsWith("$")) return new File(name);
    String expanded = expandProperties(name);
    if (expanded == null) {
      complaints.println("Warning: output not redirected: " + name + " names an unknown system property");
      return null;
    }
    File file = new File(expanded);
    if (file.isAbsolute()) return file;
    File media = Launcher.mediaFile();
    File folder = media == null ? null : media.getAbsoluteFile().getParentFile();
    return folder == null ? file.getAbsoluteFile() : new File(folder, expanded);
  }

  // "${user.home}\a.log" -> "C:\Users\x\a.log"; null when a reference names no
  // property or is not closed.
  static String expandProperties(String text) {
    StringBuilder out = new StringBuilder();
    int at = 0;
    while (at < text.length()) {
      int open = text.indexOf("${", at);
      if (open < 0) break;
      int close = text.indexOf('}', open + 2);
      if (close < 0) return null;
      String value = System.getProperty(text.substring(open + 2, close));
      if (value == null) return null;
      out.append(text, at, open).append(value);
      at = close + 1;
    }
    return out.append(text.substring(at)).toString();
  }

  private static PrintStream open(File file, PrintStream complaints) {
    try {
      return new PrintStream(new FileOutputStream(file, true), true, "UTF-8");
    } catch (IOException e) {
      // The application still starts; its output goes where it went before.
      complaints.println("Warning: output not redirected to " + file + ": " + e.getMessage());
      return null;
    }
  }
}
