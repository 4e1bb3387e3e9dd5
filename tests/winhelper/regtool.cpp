// regtool: reads and writes registry values exactly (UTF-16 inside, UTF-8 JSON out),
// for end-to-end tests. Not named like Wine's own reg.exe on purpose.
//
//   query KEY NAME                 {"type": "REG_SZ", "value": ...}; exit 2 when missing
//   set KEY NAME TYPE VALUE...     creates the key as needed; TYPE is REG_SZ, REG_EXPAND_SZ,
//                                  REG_DWORD, REG_QWORD, REG_BINARY (hex) or REG_MULTI_SZ
//                                  (one argument per string)
//   delete KEY [NAME]              deletes the value, or without NAME the key and its subtree;
//                                  exit 2 when missing
//   list KEY                       one line per subkey ({"subkey": ...}) and per value
//   volatile KEY                   creates KEY (not there yet) as a volatile key, which refuses
//                                  lasting subkeys: a place where nothing can be recorded
//
// KEY starts with HKCU, HKLM, HKCR, HKU or their long forms, e.g. "HKCU\Software\X".
// An empty NAME ("") is the key's default value.
#include <windows.h>

#include <string>
#include <vector>

#include "base/win_handles.h"
#include "helper_io.h"

namespace {

// root is one of the predefined handles, so nobody closes it. subkey is relative to root and empty
// when the root itself is meant.
struct KeyPath {
  HKEY root = nullptr;
  std::wstring subkey;
};

bool parseKey(const std::wstring& text, KeyPath& key) {
  // "HKCU\Software\X" splits into "HKCU" and "Software\X". Without a backslash the whole text is
  // the root name and the subkey stays empty.
  size_t slash = text.find(L'\\');
  std::wstring root = text.substr(0, slash);
  key.subkey = slash == std::wstring::npos ? L"" : text.substr(slash + 1);
  struct Root {
    const wchar_t* shortName;
    const wchar_t* longName;
    HKEY key;
  };
  const Root roots[] = {{L"HKCU", L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
                        {L"HKLM", L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
                        {L"HKCR", L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
                        {L"HKU", L"HKEY_USERS", HKEY_USERS}};
  for (const Root& candidate : roots) {
    // The comparison ignores case, so "hkcu" works as well.
    if (lstrcmpiW(root.c_str(), candidate.shortName) == 0 || lstrcmpiW(root.c_str(), candidate.longName) == 0) {
      key.root = candidate.key;
      return true;
    }
  }
  return false;
}

std::string typeName(DWORD type) {
  switch (type) {
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_DWORD: return "REG_DWORD";
    case REG_QWORD: return "REG_QWORD";
    case REG_BINARY: return "REG_BINARY";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    case REG_NONE: return "REG_NONE";
    // A type without a name here still appears in the output, as its decimal number in the same
    // string field.
    default: return std::to_string(type);
  }
}

std::string hexBytes(const BYTE* data, DWORD size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (DWORD i = 0; i < size; ++i) {
    // The high half of a byte comes first, so 0x1F becomes "1f", the same layout that parseHex
    // reads.
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

// Strings end at the first terminator; data without one is taken whole.
std::wstring wideData(const std::vector<BYTE>& data, size_t offset = 0) {
  // offset counts UTF-16 units, not bytes. The division below drops an odd last byte, so the scan
  // stays inside the data.
  const wchar_t* chars = reinterpret_cast<const wchar_t*>(data.data()) + offset;
  size_t count = data.size() / sizeof(wchar_t);
  size_t length = 0;
  while (offset + length < count && chars[length]) ++length;
  return std::wstring(chars, length);
}

// Returns the fields without surrounding braces, because the callers put the name in front of them
// and close the object themselves. Numbers whose data has an unexpected length fall through to the
// hex branch, so their bytes are still shown.
std::string valueJson(DWORD type, const std::vector<BYTE>& data) {
  std::string value;
  if ((type == REG_SZ || type == REG_EXPAND_SZ)) {
    value = jsonString(wideData(data));
  } else if (type == REG_DWORD && data.size() == 4) {
    value = std::to_string(*reinterpret_cast<const DWORD*>(data.data()));
  } else if (type == REG_QWORD && data.size() == 8) {
    value = std::to_string(*reinterpret_cast<const unsigned long long*>(data.data()));
  } else if (type == REG_MULTI_SZ) {
    value = "[";
    size_t count = data.size() / sizeof(wchar_t);
    // Walks the strings one by one until an empty one or the end of the data. The five units "a",
    // 0, "b", 0, 0 are read at offsets 0 and 2; at offset 4 the empty string stops the loop, which
    // gives ["a", "b"].
    for (size_t offset = 0; offset < count;) {
      std::wstring part = wideData(data, offset);
      if (part.empty()) break;
      // A length above 1 means that something already follows the opening bracket, so a separator
      // is due.
      if (value.size() > 1) value += ", ";
      value += jsonString(part);
      offset += part.size() + 1;
    }
    value += "]";
  } else {
    value = "\"" + hexBytes(data.data(), static_cast<DWORD>(data.size())) + "\"";
  }
  return "\"type\": \"" + typeName(type) + "\", \"size\": " + std::to_string(data.size()) + ", \"value\": " + value;
}

// Hands the exit code back, so that a command can report and leave in one return statement.
int fail(const std::string& message, int code) {
  printError("regtool: " + message);
  return code;
}

int cmdQuery(const KeyPath& path, const std::wstring& name) {
  RegistryKey key;
  LONG status = RegOpenKeyExW(path.root, path.subkey.c_str(), 0, KEY_QUERY_VALUE, key.put());
  if (status != ERROR_SUCCESS) return fail("cannot open key (" + std::to_string(status) + ")", 2);
  DWORD type = 0, size = 0;
  // The first call passes no buffer and yields the size to allocate; the second one fetches the
  // bytes.
  status = RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &size);
  if (status != ERROR_SUCCESS) return fail("no such value (" + std::to_string(status) + ")", 2);
  std::vector<BYTE> data(size);
  status = RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, data.data(), &size);
  if (status != ERROR_SUCCESS) return fail("cannot read value (" + std::to_string(status) + ")", 1);
  // size now holds what the second call delivered, so the vector is cut to that before its length
  // is printed.
  data.resize(size);
  printLine("{\"name\": " + jsonString(name) + ", " + valueJson(type, data) + "}");
  return 0;
}

bool parseHex(const std::wstring& text, std::vector<BYTE>& out) {
  // Two digits make one byte, so an odd count cannot be valid. Empty text is valid and gives no
  // bytes.
  if (text.size() % 2) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    unsigned long long byte = 0;
    // The prefix makes parseNumber read the pair as hex: "1f" becomes "0x1f", which is 31. A
    // failure can leave earlier bytes in out, but cmdSet then ends in its error branch and writes
    // nothing.
    if (!parseNumber(L"0x" + text.substr(i, 2), byte)) return false;
    out.push_back(static_cast<BYTE>(byte));
  }
  return true;
}

void appendWide(std::vector<BYTE>& data, const std::wstring& text) {
  const BYTE* bytes = reinterpret_cast<const BYTE*>(text.c_str());
  // The extra unit is the terminator that c_str() guarantees, so "ab" adds 6 bytes.
  data.insert(data.end(), bytes, bytes + (text.size() + 1) * sizeof(wchar_t));
}

int cmdSet(const KeyPath& path, const std::wstring& name, const std::wstring& type,
           const std::vector<std::wstring>& values) {
  std::vector<BYTE> data;
  DWORD regType = 0;
  unsigned long long number = 0;
  // These conditions test the type together with its values, so a known type with a wrong count or
  // an unreadable number also ends in the last branch.
  if ((type == L"REG_SZ" || type == L"REG_EXPAND_SZ") && values.size() == 1) {
    regType = type == L"REG_SZ" ? REG_SZ : REG_EXPAND_SZ;
    appendWide(data, values[0]);
  } else if ((type == L"REG_DWORD" || type == L"REG_QWORD") && values.size() == 1 && parseNumber(values[0], number)) {
    regType = type == L"REG_DWORD" ? REG_DWORD : REG_QWORD;
    size_t size = regType == REG_DWORD ? 4 : 8;
    // Must come before the copy below, which would silently drop the upper half of a larger
    // number.
    if (size == 4 && number > 0xFFFFFFFFull) return fail("REG_DWORD out of range", 1);
    // Windows stores the low byte first, so the first 4 bytes of the 64-bit number are its DWORD
    // value: 258 gives 02 01 00 00.
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&number);
    data.assign(bytes, bytes + size);
  } else if (type == L"REG_BINARY" && values.size() == 1 && parseHex(values[0], data)) {
    regType = REG_BINARY;
  } else if (type == L"REG_MULTI_SZ") {
    regType = REG_MULTI_SZ;
    for (const std::wstring& value : values) appendWide(data, value);
    // An empty string adds a lone terminator, which closes the list. The values "a" and "b" take 4
    // + 4 + 2 = 10 bytes.
    appendWide(data, L"");
  } else {
    return fail("bad type or value", 1);
  }
  RegistryKey key;
  // Opens the key if it exists and otherwise creates it with its missing parents. This runs after
  // the value has been checked, so bad input leaves no new key behind.
  LONG status = RegCreateKeyExW(path.root, path.subkey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(),
                                nullptr);
  if (status != ERROR_SUCCESS) return fail("cannot create key (" + std::to_string(status) + ")", 1);
  status = RegSetValueExW(key.get(), name.c_str(), 0, regType, data.data(), static_cast<DWORD>(data.size()));
  if (status != ERROR_SUCCESS) return fail("cannot set value (" + std::to_string(status) + ")", 1);
  // Shows the bytes that were passed to the registry, not a fresh read; a test that wants the
  // stored state has to run query.
  printLine("{\"name\": " + jsonString(name) + ", " + valueJson(regType, data) + "}");
  return 0;
}

int cmdDelete(const KeyPath& path, const std::wstring* name) {
  LONG status;
  // A null pointer means the whole key, whereas a pointer to an empty name means the default
  // value. Keep the two apart.
  if (name) {
    RegistryKey key;
    status = RegOpenKeyExW(path.root, path.subkey.c_str(), 0, KEY_SET_VALUE, key.put());
    if (status == ERROR_SUCCESS) status = RegDeleteValueW(key.get(), name->c_str());
  } else {
    // An empty subkey stands for the root itself, so it must not reach the recursive delete.
    if (path.subkey.empty()) return fail("refusing to delete a root key", 1);
    status = RegDeleteTreeW(path.root, path.subkey.c_str());
    if (status == ERROR_SUCCESS) status = RegDeleteKeyW(path.root, path.subkey.c_str());
  }
  if (status == ERROR_FILE_NOT_FOUND) return fail("not found", 2);
  if (status != ERROR_SUCCESS) return fail("cannot delete (" + std::to_string(status) + ")", 1);
  printLine("{\"deleted\": true}");
  return 0;
}

int cmdList(const KeyPath& path) {
  RegistryKey key;
  LONG status = RegOpenKeyExW(path.root, path.subkey.c_str(), 0, KEY_READ, key.put());
  if (status != ERROR_SUCCESS) return fail("cannot open key (" + std::to_string(status) + ")", 2);
  // Large enough for the longest value name the registry allows, 16383 characters, and its
  // terminator.
  wchar_t name[16384];
  for (DWORD index = 0;; ++index) {
    // The length goes in as the capacity of the buffer and comes out as the length of the name, so
    // it has to be set again on each round.
    DWORD length = 16384;
    if (RegEnumKeyExW(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    printLine("{\"subkey\": " + jsonString(std::wstring(name, length)) + "}");
  }
  for (DWORD index = 0;; ++index) {
    DWORD length = 16384, type = 0, size = 0;
    if (RegEnumValueW(key.get(), index, name, &length, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
    std::vector<BYTE> data(size);
    // The sizing call above has replaced the capacity with the name's length; without this reset
    // the second call would find the buffer too short.
    length = 16384;
    if (RegEnumValueW(key.get(), index, name, &length, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) break;
    data.resize(size);
    printLine("{\"name\": " + jsonString(std::wstring(name, length)) + ", " + valueJson(type, data) + "}");
  }
  return 0;
}

// A volatile key refuses lasting subkeys (ERROR_CHILD_MUST_BE_VOLATILE): a
// stand-in for a hive where the launcher may not record anything.
int cmdVolatile(const KeyPath& path) {
  RegistryKey key;
  DWORD disposition = 0;
  LONG status = RegCreateKeyExW(path.root, path.subkey.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_READ, nullptr,
                                key.put(), &disposition);
  if (status != ERROR_SUCCESS) return fail("cannot create key (" + std::to_string(status) + ")", 1);
  // The create call also succeeds on an existing key and then leaves it as it was, so the
  // disposition alone tells whether the key is new and thus volatile.
  if (disposition != REG_CREATED_NEW_KEY) return fail("the key exists already", 1);
  printLine("{\"volatile\": true}");
  return 0;
}

}  // namespace

int main() {
  std::vector<std::wstring> args = helperArguments();
  KeyPath path;
  // The count is tested first, so args[1] is read only when it exists.
  if (args.size() < 2 || !parseKey(args[1], path))
    return fail("query KEY NAME | set KEY NAME TYPE VALUE... | delete KEY [NAME] | list KEY | volatile KEY", 1);
  const std::wstring& command = args[0];
  if (command == L"query" && args.size() == 3) return cmdQuery(path, args[2]);
  // At least five arguments means at least one value, so a REG_MULTI_SZ set gets one string or
  // more.
  if (command == L"set" && args.size() >= 5)
    return cmdSet(path, args[2], args[3], std::vector<std::wstring>(args.begin() + 4, args.end()));
  // The check at the top already guarantees two arguments, so the count here is two or three. The
  // pointer refers into args, which outlives the call.
  if (command == L"delete" && args.size() <= 3) return cmdDelete(path, args.size() == 3 ? &args[2] : nullptr);
  if (command == L"list" && args.size() == 2) return cmdList(path);
  if (command == L"volatile" && args.size() == 2) return cmdVolatile(path);
  return fail("bad command or argument count", 1);
}
