# Win32 GoogleTest programs: tests/win32/test_<name>.cpp, built by the MinGW
# configuration and run under Wine by the native one.
set(WIN32_UNIT_TESTS paths log extraction locale variables window_search errors errors_oem launch_sequence
    command_line_narrow log_names delay_load)
