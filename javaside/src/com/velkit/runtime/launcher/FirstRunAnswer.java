package com.velkit.runtime.launcher;

/**
 * An application's answer to the launcher's first-run question (see
 * {@link FirstRun}); the implementation needs a public constructor without
 * parameters.
 */
public interface FirstRunAnswer {
  /** True when the application may start; false, or an exception, stops the launch. */
  boolean firstRun() throws Exception;
}
