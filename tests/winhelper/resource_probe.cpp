// resource_probe --relocated FILE: maps FILE as an image at an address other than
// its preferred base (this program's own image holds that address) and checks
// every base relocation the loader applied against the file's bytes; prints
// {"moved": true, "relocations": N, "wrong": 0}. Wine relocates an image that
// LoadLibrary maps only when it is marked as a DLL, so FILE is a copy with that
// flag; no entry point runs (DONT_RESOLVE_DLL_REFERENCES).
// resource_probe FILE [SIZE...]: reads an executable's resources the way Windows
// itself does and prints one JSON line: the version information
// (GetFileVersionInfoW, VerQueryValueW: both fixed numbers, the translation,
// every string), icon 1001 loaded with LoadImageW at each SIZE (its size and the
// colour of its centre pixel) and the manifest found with FindResourceW.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "helper_io.h"
#include "tests/support/test_files.h"

namespace {

// This is also the order of the strings in the output. A name that the file lacks is left out, not
// printed as empty.
const wchar_t* const kStrings[] = {L"CompanyName", L"FileDescription", L"FileVersion",     L"InternalName",
                                   L"LegalCopyright", L"OriginalFilename", L"ProductName", L"ProductVersion",
                                   L"Comments"};

std::string number(DWORD high, DWORD low) {
  return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." + std::to_string(HIWORD(low)) +
         "." + std::to_string(LOWORD(low));
}

std::string versionJson(const std::wstring& path) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  // A bare null keeps the caller's JSON valid when there is no version information.
  if (size == 0) return "null";
  std::vector<BYTE> data(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return "null";
  std::string out = "{";
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // VerQueryValueW returns pointers into data, so that buffer must stay alive and unchanged while
  // they are in use.
  if (VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && length >= sizeof *fixed)
    out += "\"signature\": " + std::to_string(fixed->dwSignature) + ", \"file_version\": \"" +
           number(fixed->dwFileVersionMS, fixed->dwFileVersionLS) + "\", \"product_version\": \"" +
           number(fixed->dwProductVersionMS, fixed->dwProductVersionLS) + "\", \"file_os\": " +
           std::to_string(fixed->dwFileOS) + ", \"file_type\": " + std::to_string(fixed->dwFileType) + ", ";
  WORD* translation = nullptr;
  out += "\"translations\": [";
  std::wstring table;
  if (VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length)) {
    // length is in bytes and a translation is two WORDs. With 8 bytes there are 4 WORDs, so i
    // takes the values 0 and 2.
    for (UINT i = 0; i + 1 < length / 2; i += 2) {
      if (i) out += ", ";
      out += "[" + std::to_string(translation[i]) + ", " + std::to_string(translation[i + 1]) + "]";
    }
    // The strings are looked up under the first translation alone. Its WORDs 0x0409 and 0x04B0
    // form the table name "040904B0".
    if (length >= 4) {
      wchar_t key[16];
      swprintf(key, 16, L"%04X%04X", translation[0], translation[1]);
      table = key;
    }
  }
  out += "], \"strings\": {";
  bool first = true;
  for (const wchar_t* name : kStrings) {
    std::wstring query = L"\\StringFileInfo\\" + table + L"\\" + name;
    wchar_t* value = nullptr;
    if (table.empty() || !VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &length))
      continue;
    if (!first) out += ", ";
    first = false;
    // For strings the length counts characters including the terminator, which is cut off here;
    // the test for 0 prevents an underflow.
    out += jsonString(name) + ": " + jsonString(std::wstring(value, length > 0 ? length - 1 : 0));
  }
  return out + "}}";
}

// The icon at `size` pixels: its size and centre colour as "RRGGBB".
std::string iconJson(HMODULE module, int size) {
  // Loaded without LR_SHARED, so the icon belongs to this function and is destroyed at the end.
  HICON icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1001), IMAGE_ICON, size, size, 0));
  if (!icon) return "{\"size\": " + std::to_string(size) + ", \"loaded\": false, \"error\": " +
                    std::to_string(GetLastError()) + "}";
  // Zeroed so that the cleanup below finds null handles if GetIconInfo fails.
  ICONINFO info = {};
  std::string out = "{\"size\": " + std::to_string(size) + ", \"loaded\": true";
  if (GetIconInfo(icon, &info) && info.hbmColor) {
    BITMAP bitmap = {};
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = bitmap.bmWidth;
    // A negative height asks for rows from top to bottom, which the index of the centre pixel
    // relies on.
    bi.bmiHeader.biHeight = -bitmap.bmHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    std::vector<DWORD> pixels(static_cast<size_t>(bitmap.bmWidth) * bitmap.bmHeight);
    HDC dc = GetDC(nullptr);
    int rows = GetDIBits(dc, info.hbmColor, 0, bitmap.bmHeight, pixels.data(), &bi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    char centre[16] = "";
    // A 32-bit pixel reads as 0xAARRGGBB and the mask drops the top byte: 0xFF336699 prints
    // "336699". At 32 by 32 the index is 16 * 32 + 16 = 528. If no rows arrive, centre stays
    // empty.
    if (rows > 0) std::snprintf(centre, sizeof centre, "%06lX",
                                pixels[(bitmap.bmHeight / 2) * bitmap.bmWidth + bitmap.bmWidth / 2] & 0xFFFFFFUL);
    out += ", \"width\": " + std::to_string(bitmap.bmWidth) + ", \"height\": " + std::to_string(bitmap.bmHeight) +
           ", \"centre\": \"" + centre + "\"";
    // GetIconInfo makes copies of the bitmaps, which the caller has to delete apart from the icon.
    DeleteObject(info.hbmColor);
  }
  if (info.hbmMask) DeleteObject(info.hbmMask);
  DestroyIcon(icon);
  return out + "}";
}

std::string manifestJson(HMODULE module) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  if (!found) return "null";
  HGLOBAL loaded = LoadResource(module, found);
  DWORD size = SizeofResource(module, found);
  const char* text = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
  if (!text) return "null";
  // Resource data has no guaranteed terminator, so its size sets the end of the text.
  return jsonString(fromUtf8(std::string(text, size)));
}

// The file's bytes at `rva`, through its section table.
bool fileBytes(const std::string& file, DWORD rva, void* out, size_t size) {
  auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(file.data());
  auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(file.data() + dos->e_lfanew);
  const IMAGE_SECTION_HEADER* s = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++s) {
    // The whole range must lie in the part of a section that the file stores. Memory beyond it has
    // no bytes in the file, so such an address yields false.
    if (rva < s->VirtualAddress || rva + size > s->VirtualAddress + s->SizeOfRawData) continue;
    // With a section at address 0x2000 stored at file offset 0x600, address 0x2010 is found at
    // 0x610.
    size_t at = s->PointerToRawData + (rva - s->VirtualAddress);
    if (at + size > file.size()) return false;
    memcpy(out, file.data() + at, size);
    return true;
  }
  return false;
}

int relocated(const std::wstring& path) {
  std::string file;
  try {
    file = readFile(path);
  } catch (const std::exception&) {
    return 1;
  }
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  if (!module) {
    printError("cannot map " + toUtf8(path) + ": error " + std::to_string(GetLastError()));
    return 1;
  }
  auto base = reinterpret_cast<const BYTE*>(module);
  ULONGLONG preferred = 0;
  // The preferred base comes from the file's own headers, because the mapped copy may already
  // carry the new address.
  auto fileDos = reinterpret_cast<const IMAGE_DOS_HEADER*>(file.data());
  auto fileNt = reinterpret_cast<const IMAGE_NT_HEADERS*>(file.data() + fileDos->e_lfanew);
  bool wide = fileNt->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC;
  // The field offsets are written out because the 32-bit and 64-bit headers differ in layout, and
  // one build of this program has to read both.
  const BYTE* optional = reinterpret_cast<const BYTE*>(&fileNt->OptionalHeader);
  if (wide) memcpy(&preferred, optional + 24, 8);
  else preferred = *reinterpret_cast<const DWORD*>(optional + 28);
  // Unsigned arithmetic wraps, so the sum is right for a move to a lower address too. From
  // 0x400000 to 0x10000000 delta is 0xFC00000, and a stored 0x401000 must now read 0x10001000.
  ULONGLONG delta = reinterpret_cast<ULONGLONG>(base) - preferred;
  const BYTE* dirs = optional + (wide ? 112 : 96);
  // Directory entries are 8 bytes long, an address followed by a size; the relocation table is the
  // entry at index 5.
  DWORD relocRva = *reinterpret_cast<const DWORD*>(dirs + 8 * 5);
  DWORD relocSize = *reinterpret_cast<const DWORD*>(dirs + 8 * 5 + 4);
  size_t count = 0, wrong = 0;
  for (DWORD at = 0; at + 8 <= relocSize;) {
    auto block = reinterpret_cast<const IMAGE_BASE_RELOCATION*>(base + relocRva + at);
    // A size below the 8-byte header cannot be valid, and a size of 0 would keep the loop on the
    // same block forever.
    if (block->SizeOfBlock < 8) break;
    auto items = reinterpret_cast<const WORD*>(block + 1);
    // After the header come 16-bit entries, so a block of 12 bytes has two.
    for (DWORD k = 0; k < (block->SizeOfBlock - 8) / 2; ++k) {
      // The top 4 bits are the type and the low 12 the offset in the page: 0x3010 on page 0x1000
      // is type 3 at 0x1010. Types other than the two below, such as padding, are not counted.
      int type = items[k] >> 12;
      DWORD rva = block->VirtualAddress + (items[k] & 0xFFF);
      if (type == IMAGE_REL_BASED_HIGHLOW) {
        DWORD original = 0, now = *reinterpret_cast<const DWORD*>(base + rva);
        // An address without bytes in the file counts as wrong too, since there is nothing to
        // compare it with.
        if (!fileBytes(file, rva, &original, 4) || now != static_cast<DWORD>(original + delta)) ++wrong;
        ++count;
      } else if (type == IMAGE_REL_BASED_DIR64) {
        ULONGLONG original = 0, now = 0;
        memcpy(&now, base + rva, 8);
        if (!fileBytes(file, rva, &original, 8) || now != original + delta) ++wrong;
        ++count;
      }
    }
    at += block->SizeOfBlock;
  }
  // The exit code is 0 even when some relocations are wrong, so the caller has to look at the
  // counts.
  printLine("{\"moved\": " + std::string(delta != 0 ? "true" : "false") + ", \"relocations\": " +
            std::to_string(count) + ", \"wrong\": " + std::to_string(wrong) + "}");
  return 0;
}

}  // namespace

int main() {
  std::vector<std::wstring> args = helperArguments();
  if (args.empty()) {
    printError("usage: resource_probe FILE [SIZE...]");
    return 2;
  }
  if (args[0] == L"--relocated" && args.size() == 2) return relocated(args[1]);
  const std::wstring& path = args[0];
  std::string line = "{\"version\": " + versionJson(path);
  // Mapped as data for its resources, so no code of the file runs. The version information above
  // was read by path and needs no module.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) {
    printError("cannot load " + toUtf8(path) + " as data: error " + std::to_string(GetLastError()));
    return 1;
  }
  line += ", \"icons\": [";
  // The sizes start after the path; without any, the list of icons stays empty.
  for (size_t i = 1; i < args.size(); ++i) {
    unsigned long long size = 0;
    if (!parseNumber(args[i], size)) {
      printError("bad size");
      return 2;
    }
    if (i > 1) line += ", ";
    line += iconJson(module, static_cast<int>(size));
  }
  line += "], \"manifest\": " + manifestJson(module) + "}";
  FreeLibrary(module);
  // Printed once everything has been gathered, so an error on the way leaves stdout empty instead
  // of holding half an object.
  printLine(line);
  return 0;
}
