package com.velkit.runtime.launcher;

/**
 * The launcher class of the family whose name begins with "i"; it starts the
 * application exactly as {@link com.rundle.runtime.WinLauncher} does.
 */
public final class WinLauncher {
  private WinLauncher() {}

  public static void main(String[] args) {
    com.rundle.runtime.WinLauncher.main(args);
  }
}
