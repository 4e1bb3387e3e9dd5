package com.rundle.runtime;

import java.io.File;
import java.lang.reflect.Method;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;

// The launcher's install-started values under HKCU\SOFTWARE\corvane\rundle:
// "InstallStarted" (a launch is under way; left over, it makes the next start
// ask about a failed run) and "InstallStarted_<pid>" (1 while the preparation
// dialog of this process waits for the application's first window; 2 tells
// it the window is up).
//
// The JDK has no registry API of its own, so the values are written with the
// system's reg.exe, found as %SystemRoot%\System32\reg.exe (never searched for
// on PATH or in the current directory, which holds the payload's files). Its
// output is discarded and Java starts it without a console window. A missing
// tool, or a failed call, leaves the values as they are: the launcher's own
// window watch still sees the first window.
final class InstallStarted {
  static final String KEY = "HKCU\\SOFTWARE\\corvane\\rundle";
  static final String GLOBAL = "InstallStarted";
  private static final long WINDOW_POLL_MILLIS = 100;
  private static final long TOOL_TIMEOUT_SECONDS = 30;

  private InstallStarted() {}

  // Called once the application's main class is loaded, just before its main
  // runs. On a thread of its own: clears the global value (the Java side is
  // up) and, when this process's preparation dialog waits for a window, marks
  // the first one. When the JVM ends, even right away through System.exit,
  // the global value is cleared and the per-process one removed, since the
  // launcher does not run again then. After a language restart the launcher
  // set neither value, so nothing is done.
  static void applicationStarting(boolean languageRestart) {
    if (languageRestart) return;
    final File tool = registryTool();
    if (tool == null) return;
    final long pid = processId();
    final String perProcess = pid < 0 ? null : GLOBAL + "_" + pid;
    final CountDownLatch checked = new CountDownLatch(1);
    final boolean[] waiting = {false};  // the per-process value was there; guarded by `lock`
    final boolean[] ending = {false};
    final Object lock = new Object();
    Thread marks = new Thread(new Runnable() {
      @Override
      public void run() {
        try {
          runTool(tool, "delete", KEY, "/v", GLOBAL, "/f");
          // Absent: no preparation dialog waits (quiet or direct mode), or it
          // has already seen a window.
          boolean present = perProcess != null && runTool(tool, "query", KEY, "/v", perProcess) == 0;
          synchronized (lock) {
            waiting[0] = present;
          }
        } finally {
          checked.countDown();
        }
        if (!waiting[0] || !waitForFirstWindow()) return;
        synchronized (lock) {
          if (!ending[0]) runTool(tool, "add", KEY, "/v", perProcess, "/t", "REG_DWORD", "/d", "2", "/f");
        }
      }
    }, "rundle install-started");
    marks.setDaemon(true);
    Thread cleanUp = new Thread(new Runnable() {
      @Override
      public void run() {
        try {
          checked.await(2 * TOOL_TIMEOUT_SECONDS, TimeUnit.SECONDS);
        } catch (InterruptedException e) {
          return;
        }
        synchronized (lock) {
          ending[0] = true;
          if (waiting[0]) runTool(tool, "delete", KEY, "/v", perProcess, "/f");
        }
      }
    }, "rundle install-started clean-up");
    Runtime.getRuntime().addShutdownHook(cleanUp);
    marks.start();
  }

  // %SystemRoot%\System32\reg.exe, or null where there is none.
  static File registryTool() {
    String root = System.getenv("SystemRoot");
    if (root == null || root.isEmpty()) return null;
    File tool = new File(new File(root, "System32"), "reg.exe");
    return tool.isFile() ? tool : null;
  }

  // The tool's exit code, or -1 when it could not run or did not end in time.
  static int runTool(File tool, String... arguments) {
    String[] command = new String[arguments.length + 1];
    command[0] = tool.getPath();
    System.arraycopy(arguments, 0, command, 1, arguments.length);
    try {
      ProcessBuilder builder = new ProcessBuilder(command);
      File discard = new File(File.separatorChar == '\\' ? "NUL" : "/dev/null");
      builder.redirectErrorStream(true).redirectOutput(ProcessBuilder.Redirect.to(discard));
      Process process = builder.start();
      process.getOutputStream().close();
      if (!process.waitFor(TOOL_TIMEOUT_SECONDS, TimeUnit.SECONDS)) {
        process.destroy();
        return -1;
      }
      return process.exitValue();
    } catch (Exception e) {
      return -1;
    }
  }

  // Waits until a window of the application is showing. The toolkit is not
  // loaded for that (a console application stays without it, and settings an
  // application makes before its first window still count): only once AWT's
  // event thread exists, which showing a window starts, are the windows looked
  // at. False when the watch was interrupted or AWT is unavailable.
  static boolean waitForFirstWindow() {
    try {
      while (!eventThreadRunning()) Thread.sleep(WINDOW_POLL_MILLIS);
      Method windows = Class.forName("java.awt.Window").getMethod("getWindows");
      Method showing = Class.forName("java.awt.Component").getMethod("isShowing");
      while (true) {
        for (Object window : (Object[]) windows.invoke(null))
          if (Boolean.TRUE.equals(showing.invoke(window))) return true;
        Thread.sleep(WINDOW_POLL_MILLIS);
      }
    } catch (InterruptedException e) {
      return false;
    } catch (Exception e) {
      return false;
    } catch (LinkageError e) {
      return false;
    }
  }

  private static boolean eventThreadRunning() {
    ThreadGroup root = Thread.currentThread().getThreadGroup();
    while (root.getParent() != null) root = root.getParent();
    Thread[] threads = new Thread[root.activeCount() + 16];
    int count = root.enumerate(threads, true);
    for (int i = 0; i < count; ++i)
      if (threads[i].getName().startsWith("AWT-EventQueue-")) return true;
    return false;
  }

  // This JVM's process id, which is the launcher's: ProcessHandle from Java 9
  // on, else the runtime bean's name "<pid>@<host>"; -1 when neither tells.
  static long processId() {
    try {
      Class<?> handle = Class.forName("java.lang.ProcessHandle");
      Object current = handle.getMethod("current").invoke(null);
      return ((Long) handle.getMethod("pid").invoke(current)).longValue();
    } catch (Exception e) {
      // Java 8
    } catch (LinkageError e) {
      // Java 8
    }
    try {
      String name = java.lang.management.ManagementFactory.getRuntimeMXBean().getName();
      int at = name.indexOf('@');
      return Long.parseLong(at < 0 ? name : name.substring(0, at));
    } catch (Exception e) {
      return -1;
    } catch (LinkageError e) {
      return -1;
    }
  }
}
