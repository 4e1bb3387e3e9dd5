package jvmtest;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;

// What the test classes share: the control word the test wrote (file named by
// -Dtest.control) and the record of a call (file named by -Dtest.out).
public final class Probe {
  private Probe() {}

  public static String control() throws IOException {
    byte[] bytes = Files.readAllBytes(Paths.get(System.getProperty("test.control")));
    return new String(bytes, StandardCharsets.UTF_8).trim();
  }

  // The class that ran, the argument count, then per argument "arg" and its
  // UTF-16 units in hex, so that the test compares them exactly.
  public static void record(Class<?> who, String[] args) throws IOException {
    List<String> lines = new ArrayList<String>();
    lines.add(who.getName());
    lines.add(Integer.toString(args.length));
    for (String arg : args) {
      StringBuilder line = new StringBuilder("arg");
      for (int i = 0; i < arg.length(); ++i) line.append(String.format(" %04x", (int) arg.charAt(i)));
      lines.add(line.toString());
    }
    Files.write(Paths.get(System.getProperty("test.out")), lines, StandardCharsets.UTF_8);
  }
}
