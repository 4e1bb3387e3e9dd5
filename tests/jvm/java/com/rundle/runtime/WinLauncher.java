package com.rundle.runtime;

// Records its arguments; throws when the control word is "throw".
public class WinLauncher {
  public static void main(String[] args) throws Exception {
    jvmtest.Probe.record(WinLauncher.class, args);
    if (jvmtest.Probe.control().equals("throw")) throw new RuntimeException("main fails on purpose");
  }
}
