package javasidetest;

import com.rundle.runtime.Launcher;

import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;
import java.util.Arrays;

// The test application. -Dtest.mode chooses what it does, -Dtest.record names
// the file where it notes what it saw (its arguments as UTF-16 units in hex,
// then one line per event), so that its arguments stay pure data.
public class App {
  public static void main(String[] args) throws Exception {
    String mode = System.getProperty("test.mode", "echo");
    record("main " + App.class.getName());
    record("count " + args.length);
    for (String arg : args) record("arg " + units(arg));
    System.out.println("out: gr\u00fc\u00dfe \u65e5\u672c\u8a9e");
    System.err.println("err: gr\u00fc\u00dfe \u65e5\u672c\u8a9e");
    if (mode.startsWith("exit:")) {
      System.out.print("no line end");
      System.exit(Integer.parseInt(mode.substring(5)));
    } else if (mode.equals("throw")) {
      throw new IllegalStateException("application fails on purpose");
    } else if (mode.equals("thread") || mode.startsWith("thread-exit:") || mode.equals("throw-thread")) {
      final String what = mode;
      Thread worker = new Thread(new Runnable() {
        @Override
        public void run() {
          try {
            Thread.sleep(700);
            record("thread done");
            if (what.startsWith("thread-exit:")) System.exit(Integer.parseInt(what.substring(12)));
          } catch (Exception e) {
            throw new RuntimeException(e);
          }
        }
      }, "test worker");
      worker.start();
      record("main returns");
      if (what.equals("throw-thread")) throw new IllegalStateException("main fails while a thread works");
    } else if (mode.equals("api")) {
      record("tempDir " + Launcher.temporaryDirectory());
      record("media " + Launcher.mediaFile());
      record("comm " + Launcher.processCommunicationFile());
      record("languageRestart " + Launcher.isLanguageRestart());
      InputStream data = Launcher.openJavaData();
      if (data == null) {
        record("data null");
      } else {
        OutputStream copy = new FileOutputStream(System.getProperty("test.data"));
        try {
          byte[] buffer = new byte[777];  // not a divisor of the stream's buffer
          for (int n; (n = data.read(buffer)) > 0;) copy.write(buffer, 0, n);
          record("data end " + data.read() + " " + data.read(buffer, 0, 1));
        } finally {
          copy.close();
          data.close();
        }
      }
    } else if (mode.equals("data-error")) {
      try {
        Launcher.openJavaData();
        record("data opened");
      } catch (IOException e) {
        record("data error " + e.getMessage());
      }
    } else if (mode.equals("window")) {
      javax.swing.JFrame frame = new javax.swing.JFrame("javaside test window");
      frame.setSize(200, 100);
      frame.setVisible(true);
      record("window shown");
      File release = new File(System.getProperty("test.release"));
      for (int i = 0; i < 300 && !release.exists(); ++i) Thread.sleep(100);
      record(release.exists() ? "released" : "not released");
      frame.dispose();
    } else if (mode.startsWith("restart")) {
      try {
        Launcher.restartAfterLanguageChange(args);
        record("restart returned");
      } catch (IllegalArgumentException e) {
        record("refused " + e.getMessage());
      }
    } else if (mode.equals("reboot")) {
      Process reboot = Launcher.restartWindows();
      record("reboot started " + reboot.waitFor());
    } else if (!mode.equals("echo")) {
      throw new IllegalArgumentException("unknown test.mode " + mode);
    }
  }

  static String units(String text) {
    StringBuilder out = new StringBuilder();
    for (int i = 0; i < text.length(); ++i) out.append(String.format("%04x", (int) text.charAt(i)));
    return out.toString();
  }

  static synchronized void record(String line) throws IOException {
    Files.write(Paths.get(System.getProperty("test.record")), Arrays.asList(line), StandardCharsets.UTF_8,
                StandardOpenOption.CREATE, StandardOpenOption.APPEND);
  }
}
