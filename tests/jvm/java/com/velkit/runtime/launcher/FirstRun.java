package com.velkit.runtime.launcher;

// Answers with the control word: "true", "false", or throws for "throw".
public class FirstRun {
  public static boolean firstRun() throws Exception {
    String control = jvmtest.Probe.control();
    if (control.equals("throw")) throw new IllegalStateException("firstRun fails on purpose");
    return control.equals("true");
  }
}
