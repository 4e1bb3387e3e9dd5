package com.rundle.runtime;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.util.ArrayList;
import java.util.List;

/**
 * What the launcher tells the application it started, and the two ways back
 * into the launcher. Every method may be called from any thread once the
 * application's {@code main} runs. In a program that the launcher did not
 * start, the values are {@code null}.
 */
public final class Launcher {
  /** The first argument of a restart after a change of language. */
  public static final String LANGUAGE_RESTART_MARKER = LauncherArguments.LANGUAGE_RESTART_MARKER;
  /** The one argument that makes the launcher restart Windows. */
  public static final String REBOOT_MARKER = "__vlkt_reboot";

  private Launcher() {}

  /**
   * This run's temporary directory, which holds the included files (property
   * {@code rundle.tempDir}); the launcher removes it once the process has
   * ended, whichever way it ends ({@code main} returning, {@code System.exit},
   * a crash), unless the run was handed over to a language restart.
   */
  public static File temporaryDirectory() {
    return file("rundle.tempDir");
  }

  /** The media file that was started (property {@code rundle.moduleName}). */
  public static File mediaFile() {
    return file("rundle.moduleName");
  }

  /**
   * The process communication file (property {@code rundle.processCommFile}),
   * passed when the configuration sets {@code pass_communication_file}; the
   * launcher names it but does not create it.
   */
  public static File processCommunicationFile() {
    return file("rundle.processCommFile");
  }

  /**
   * True when this run is the launcher's restart after a change of language:
   * the launcher then passes the position property
   * {@code rundle.unextractedPosition} as -1.
   */
  public static boolean isLanguageRestart() {
    LauncherArguments launch = ApplicationStart.current;
    return launch != null && launch.languageRestart;
  }

  /**
   * The data that the builder wrote behind the included files (its
   * {@code java_data}), read from the media file at the position of the
   * property {@code rundle.unextractedPosition} up to the end of the payload.
   * The caller closes the stream.
   *
   * @return the stream (empty when the media file has no such data), or
   *     {@code null} when the launcher passed no position: after a language
   *     restart (position -1), or when the launcher did not start this program
   * @throws IOException when the media file cannot be read or the position
   *     lies outside its payload
   */
  public static InputStream openJavaData() throws IOException {
    String text = System.getProperty("rundle.unextractedPosition");
    File media = mediaFile();
    if (text == null || text.isEmpty() || media == null) return null;
    long position;
    try {
      position = Long.parseLong(text.trim());
    } catch (NumberFormatException e) {
      throw new IOException("rundle.unextractedPosition is not a number: " + text);
    }
    if (position == -1) return null;
    return JavaData.open(media, position);
  }

  /**
   * Starts the media file again after the user changed the language, and ends
   * this process with exit code 0; on success it does not return. The new
   * launcher runs in language-restart mode: quietly, in this run's temporary
   * directory with the files already extracted (this run's cleanup leaves
   * them to the new run, whose own end removes them), and its application
   * sees {@link #isLanguageRestart()}. The arguments reach the new
   * application's {@code main} after the launcher's usual ones.
   *
   * @param arguments the new application's arguments; none may contain a
   *     double quote, nor end with a backslash when it also holds a blank, a
   *     tab or a single quote (the launcher's command line cannot carry them)
   * @throws IOException when the media file cannot be started
   * @throws IllegalStateException when the launcher did not start this program
   * @throws IllegalArgumentException for an argument the command line cannot carry
   */
  public static void restartAfterLanguageChange(String... arguments) throws IOException {
    File directory = temporaryDirectory();
    if (directory == null) throw new IllegalStateException("not started by the launcher (no rundle.tempDir)");
    List<String> command = command(LANGUAGE_RESTART_MARKER, arguments);
    // Tells this run's cleanup, which acts once this process has ended, that
    // the files stay for the new launcher; the new run's own end removes them.
    File handOver = new File(directory, HAND_OVER_FILE);
    handOver.createNewFile();
    try {
      new ProcessBuilder(command).directory(directory).inheritIO().start();
    } catch (IOException | RuntimeException e) {
      handOver.delete();
      throw e;
    }
    System.exit(0);
  }

  // Must match the name the launcher's cleanup looks for.
  private static final String HAND_OVER_FILE = "rundle_handover";

  /**
   * Asks the launcher to restart Windows: starts the media file with the
   * reboot marker. The launcher waits five seconds, enables the shutdown
   * privilege and restarts the system; the application should end meanwhile.
   *
   * @return the started launcher process
   * @throws IOException when the media file cannot be started
   * @throws IllegalStateException when the launcher did not start this program
   */
  public static Process restartWindows() throws IOException {
    return new ProcessBuilder(command(REBOOT_MARKER, new String[0])).inheritIO().start();
  }

  private static List<String> command(String marker, String[] arguments) {
    File media = mediaFile();
    if (media == null) throw new IllegalStateException("not started by the launcher (no rundle.moduleName)");
    List<String> command = new ArrayList<String>();
    command.add(media.getPath());
    command.add(marker);
    for (String argument : arguments) command.add(CommandLineArgument.quote(argument));
    return command;
  }

  private static File file(String property) {
    String value = System.getProperty(property);
    return value == null || value.isEmpty() ? null : new File(value);
  }
}
