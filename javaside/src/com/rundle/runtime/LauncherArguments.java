package com.rundle.runtime;

import java.util.Arrays;

// The String[] that the launcher hands to main: five launcher arguments (GUI
// launcher flag, main class, error and output files, the launcher flag), then
// the program as written, then the configured and the user's arguments.
// Example: {"true", "com.example.Main", "", "", "false", "setup.exe", "-q", "a b"}
// gives the main class com.example.Main and the application arguments
// {"-q", "a b"}. After a language restart the launcher passes the position
// property rundle.unextractedPosition as -1 and keeps its marker to itself.
final class LauncherArguments {
  static final int LAUNCHER_ARGUMENTS = 5;
  // What the launcher is started with again after a change of language.
  static final String LANGUAGE_RESTART_MARKER = "__vlkt_lang_restart";
  static final String POSITION_PROPERTY = "rundle.unextractedPosition";

  final boolean guiLauncher;
  final String mainClass;
  final String errorFile;   // empty: no redirection
  final String outputFile;  // empty: no redirection
  final boolean launcherFlag;
  final String program;     // null when the launcher passed none
  final boolean languageRestart;
  final String[] applicationArguments;

  private LauncherArguments(String[] args) {
    guiLauncher = "true".equals(args[0]);
    mainClass = args[1].replace('/', '.');
    errorFile = args[2];
    outputFile = args[3];
    launcherFlag = "true".equals(args[4]);
    program = args.length > LAUNCHER_ARGUMENTS ? args[LAUNCHER_ARGUMENTS] : null;
    int first = LAUNCHER_ARGUMENTS + 1;
    languageRestart = isRestartPosition(System.getProperty(POSITION_PROPERTY));
    applicationArguments = first < args.length ? Arrays.copyOfRange(args, first, args.length) : new String[0];
  }

  // The position the launcher passes after a language restart: -1.
  static boolean isRestartPosition(String position) {
    return position != null && position.trim().equals("-1");
  }

  // Null when the array is too short to hold the launcher arguments.
  static LauncherArguments parse(String[] args) {
    if (args == null || args.length < LAUNCHER_ARGUMENTS) return null;
    for (int i = 0; i < LAUNCHER_ARGUMENTS; ++i)
      if (args[i] == null) return null;
    return new LauncherArguments(args);
  }
}
