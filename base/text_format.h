// printf-style formatting through the system run-time library's own
// formatter. The C++ library switches the C headers to MinGW's replacement
// printf, which would add some 25 KB to the stub; the system's formats are
// also the ones the log's "%I64d" lines are written for.
#pragma once
#include <cstdarg>
#include <string>

std::string formatText(const char* format, ...) __attribute__((format(ms_printf, 1, 2)));
std::string formatTextV(const char* format, va_list args);
