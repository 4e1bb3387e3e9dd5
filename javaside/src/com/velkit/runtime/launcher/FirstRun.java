package com.velkit.runtime.launcher;

import java.util.ServiceLoader;

/**
 * The launcher's first-run question, asked before the application starts
 * when the first-run marker file exists in the installation folder (family
 * "i" only). The answer is true unless the application supplies its own: an
 * implementation of {@link FirstRunAnswer} named in its jar's
 * {@code META-INF/services/com.velkit.runtime.launcher.FirstRunAnswer}. With
 * several, the start goes on only when every one answers true.
 */
public final class FirstRun {
  private FirstRun() {}

  /** True when the launcher may start the application; an exception stops it too. */
  public static boolean firstRun() throws Exception {
    for (FirstRunAnswer answer : ServiceLoader.load(FirstRunAnswer.class, ClassLoader.getSystemClassLoader()))
      if (!answer.firstRun()) return false;
    return true;
  }
}
