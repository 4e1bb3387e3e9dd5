package com.rundle.runtime;

/**
 * The launcher class of the "rundle" family: the launcher calls its
 * {@code main} with five launcher arguments (GUI launcher flag, main class,
 * error and output files, launcher flag), the program and the application's
 * arguments, and this starts the configured main class. See {@link Launcher}
 * for what the application may ask.
 */
public final class WinLauncher {
  private WinLauncher() {}

  public static void main(String[] args) {
    ApplicationStart.run(args);
  }
}
