package com.rundle.runtime;

import java.io.PrintStream;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;

// What the launcher class's main does: redirect the output, load the
// configured main class through the class path the launcher built, call its
// main with the application's arguments, and end as `java -cp ... Main args`
// would.
final class ApplicationStart {
  // The exit code of a start that failed or of an exception that escaped from
  // the application's main, as with the java command.
  static final int FAILED = 1;

  private ApplicationStart() {}

  static volatile LauncherArguments current;

  // Returns when the application's main has returned; the launcher then waits
  // for the application's other non-daemon threads (DestroyJavaVM) and ends
  // the process with 0. Every failure ends the process with FAILED after its
  // message on the (redirected) error output.
  static void run(String[] args) {
    LauncherArguments launch = LauncherArguments.parse(args);
    if (launch == null) {
      fail("Error: the launcher passed " + (args == null ? 0 : args.length) + " arguments; its "
           + LauncherArguments.LAUNCHER_ARGUMENTS + " launcher arguments were expected first");
    }
    current = launch;
    OutputRedirection.apply(launch.errorFile, launch.outputFile);
    if (launch.mainClass.isEmpty()) fail("Error: no main class is configured (setting \"main_class\")");
    Method main = findMain(launch.mainClass);
    InstallStarted.applicationStarting(launch.languageRestart);
    try {
      main.invoke(null, (Object) launch.applicationArguments);
    } catch (InvocationTargetException e) {
      applicationFailed(e.getCause());
    } catch (Throwable e) {
      // A static initialiser that threw (ExceptionInInitializerError), or a
      // class the application needs that is missing.
      applicationFailed(e);
    }
  }

  // The static void main(String[]) of the class; ends the process when the
  // class or the method is missing.
  private static Method findMain(String className) {
    Class<?> mainClass;
    try {
      mainClass = Class.forName(className, false, ClassLoader.getSystemClassLoader());
    } catch (ClassNotFoundException e) {
      fail("Error: the main class " + className + " was not found on the class path");
      return null;
    } catch (LinkageError e) {
      fail("Error: the main class " + className + " could not be loaded: " + e);
      return null;
    }
    Method main;
    try {
      main = mainClass.getMethod("main", String[].class);
    } catch (NoSuchMethodException e) {
      main = null;
    } catch (LinkageError e) {
      fail("Error: the main class " + className + " could not be loaded: " + e);
      return null;
    }
    if (main == null || !Modifier.isStatic(main.getModifiers()) || main.getReturnType() != void.class) {
      fail("Error: the main class " + className + " has no method \"public static void main(String[])\"");
      return null;
    }
    // As with the java command, the main of a class that is not public runs too.
    main.setAccessible(true);
    return main;
  }

  // As the java command: the exception is reported like any uncaught one (by
  // the application's handler when it set one, otherwise "Exception in thread
  // "main" ..." with its stack trace), the application's other non-daemon
  // threads may finish, and the process ends with FAILED.
  private static void applicationFailed(Throwable failure) {
    Thread thread = Thread.currentThread();
    try {
      thread.getUncaughtExceptionHandler().uncaughtException(thread, failure);
    } catch (Throwable ignored) {
      failure.printStackTrace();
    }
    waitForOtherThreads();
    System.err.flush();
    System.exit(FAILED);
  }

  private static void fail(String message) {
    PrintStream err = System.err;
    err.println(message);
    err.flush();
    System.exit(FAILED);
  }

  // Joins every live non-daemon thread but this one until none is left.
  static void waitForOtherThreads() {
    Thread self = Thread.currentThread();
    while (true) {
      Thread waitFor = null;
      for (Thread t : allThreads()) {
        if (t != self && t.isAlive() && !t.isDaemon()) {
          waitFor = t;
          break;
        }
      }
      if (waitFor == null) return;
      try {
        waitFor.join();
      } catch (InterruptedException e) {
        return;
      }
    }
  }

  private static Thread[] allThreads() {
    ThreadGroup root = Thread.currentThread().getThreadGroup();
    while (root.getParent() != null) root = root.getParent();
    while (true) {
      Thread[] threads = new Thread[root.activeCount() * 2 + 16];
      int count = root.enumerate(threads, true);
      if (count < threads.length) {
        Thread[] found = new Thread[count];
        System.arraycopy(threads, 0, found, 0, count);
        return found;
      }
    }
  }
}
