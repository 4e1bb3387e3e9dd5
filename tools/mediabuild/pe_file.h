// The PE layout of an open file, reading only as much of it as the headers need.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "media/pe_layout.h"

// False with `error` = "PATH: <why>" when the file is no PE image or its
// last section header lies outside it.
bool readFileLayout(std::FILE* file, int64_t fileSize, const std::string& path, PeLayout& layout,
                    std::string& error);
