package com.example.greeting;

import com.rundle.runtime.Launcher;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.io.Reader;
import java.nio.charset.StandardCharsets;
import java.util.Properties;

// The demo application: a console greeting that shows what reaches an
// application started by the launcher: its arguments, an included file from
// the run directory and the data the builder appended for the Java side.
public final class Greeting {
  private Greeting() {}

  public static void main(String[] args) throws IOException {
    Properties app = new Properties();
    File runDirectory = Launcher.temporaryDirectory();
    if (runDirectory != null) {
      File properties = new File(new File(runDirectory, "lib"), "app.properties");
      if (properties.isFile()) {
        Reader in = new InputStreamReader(new FileInputStream(properties), StandardCharsets.UTF_8);
        try {
          app.load(in);
        } finally {
          in.close();
        }
      }
    }
    System.out.println("Hello from " + app.getProperty("app.name", "the greeting") + " "
                       + app.getProperty("app.version", "") + ", started by the launcher!");
    System.out.println("Java " + System.getProperty("java.version") + " (" + System.getProperty("java.vm.name")
                       + ")");
    System.out.println("Media file: " + Launcher.mediaFile());
    System.out.println("Run directory: " + runDirectory);
    System.out.println("Arguments (" + args.length + "):");
    for (int i = 0; i < args.length; ++i) System.out.println("  [" + i + "] " + args[i]);
    InputStream data = Launcher.openJavaData();
    if (data == null) {
      System.out.println("No data for the Java side.");
    } else {
      ByteArrayOutputStream bytes = new ByteArrayOutputStream();
      try {
        byte[] buffer = new byte[8192];
        for (int n; (n = data.read(buffer)) > 0;) bytes.write(buffer, 0, n);
      } finally {
        data.close();
      }
      System.out.print("Data for the Java side (" + bytes.size() + " bytes): "
                       + new String(bytes.toByteArray(), StandardCharsets.UTF_8));
    }
  }
}
