/*
 * Computes a file's SHA-256 by feeding it in chunks to functions looked up in bcrypt.dll at run
 * time. sha256OfFile fills the function table, opens the file, begins a HashRun, hashes until the
 * end of the file and then takes the digest. The table must outlive the HashRun, which keeps a
 * reference to it and calls through it on destruction. Each failure ends the work with a text in
 * `problem`, and the handles acquired so far are released on return.
 */
#include "runtime/download_sha256.h"

#include <windows.h>
// bcrypt.h after windows.h: it takes its base types from there.
#include <bcrypt.h>

#include <vector>

#include "base/text_format.h"
#include "base/win_handles.h"
#include "runtime/download_system_library.h"

namespace {

constexpr DWORD kReadChunk = 65536;

// decltype takes just the types from bcrypt.h; the functions are not referenced, so the linker
// needs no import for them.
struct Bcrypt {
  decltype(&BCryptOpenAlgorithmProvider) openProvider = nullptr;
  decltype(&BCryptGetProperty) getProperty = nullptr;
  decltype(&BCryptCreateHash) createHash = nullptr;
  decltype(&BCryptHashData) hashData = nullptr;
  decltype(&BCryptFinishHash) finishHash = nullptr;
  decltype(&BCryptDestroyHash) destroyHash = nullptr;
  decltype(&BCryptCloseAlgorithmProvider) closeProvider = nullptr;
};

bool loadBcrypt(Bcrypt& api, std::string& problem) {
  HMODULE module = loadSystemLibrary("bcrypt.dll");
  if (module == nullptr) {
    problem = formatText("cannot load bcrypt.dll (error %lu)", GetLastError());
    return false;
  }
  // Stops at the first missing export; the table may then be half filled and must not be used.
  if (lookUp(module, "BCryptOpenAlgorithmProvider", api.openProvider) &&
      lookUp(module, "BCryptGetProperty", api.getProperty) && lookUp(module, "BCryptCreateHash", api.createHash) &&
      lookUp(module, "BCryptHashData", api.hashData) && lookUp(module, "BCryptFinishHash", api.finishHash) &&
      lookUp(module, "BCryptDestroyHash", api.destroyHash) &&
      lookUp(module, "BCryptCloseAlgorithmProvider", api.closeProvider)) {
    return true;
  }
  problem = "bcrypt.dll lacks the hash functions";
  return false;
}

// One SHA-256 computation; the hash object and the provider are released
// when it goes.
struct HashRun {
  const Bcrypt& api;
  BCRYPT_ALG_HANDLE provider = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::vector<UCHAR> object;  // Vista wants the hash object's memory from the caller

  explicit HashRun(const Bcrypt& functions) : api(functions) {}
  ~HashRun() {
    // The hash goes before its provider, and `object` is freed only after this body, so the hash's
    // memory is still there when it is destroyed.
    if (hash != nullptr) api.destroyHash(hash);
    if (provider != nullptr) api.closeProvider(provider, 0);
  }
  // A copy would release the same two handles a second time.
  HashRun(const HashRun&) = delete;
  HashRun& operator=(const HashRun&) = delete;

  bool begin(std::string& problem) {
    NTSTATUS status = api.openProvider(&provider, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (!BCRYPT_SUCCESS(status)) {
      // Cleared so that the destructor does not close a provider that was never opened.
      provider = nullptr;
      problem = formatText("BCryptOpenAlgorithmProvider failed with status 0x%08lx", status);
      return false;
    }
    DWORD objectLength = 0, got = 0;
    status = api.getProperty(provider, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&objectLength),
                             sizeof objectLength, &got, 0);
    if (!BCRYPT_SUCCESS(status) || got != sizeof objectLength) {
      problem = formatText("BCryptGetProperty failed with status 0x%08lx", status);
      return false;
    }
    // The hash lives in this memory from here on, so the vector must not be resized while the hash
    // exists.
    object.resize(objectLength);
    status = api.createHash(provider, &hash, object.data(), objectLength, nullptr, 0, 0);
    if (!BCRYPT_SUCCESS(status)) {
      hash = nullptr;
      problem = formatText("BCryptCreateHash failed with status 0x%08lx", status);
      return false;
    }
    return true;
  }
};

}  // namespace

bool sha256OfFile(const std::string& path, Sha256Digest& digest, std::string& problem) {
  Bcrypt api;
  if (!loadBcrypt(api, problem)) return false;
  // Sharing for reading only keeps others from opening the file for writing while it is hashed;
  // the open fails if someone already has it open for writing.
  KernelHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) {
    problem = formatText("cannot open %s (error %lu)", path.c_str(), GetLastError());
    return false;
  }
  HashRun run(api);
  if (!run.begin(problem)) return false;
  std::vector<UCHAR> buffer(kReadChunk);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer.data(), kReadChunk, &got, nullptr)) {
      problem = formatText("cannot read %s (error %lu)", path.c_str(), GetLastError());
      return false;
    }
    // A successful read of 0 bytes is the end of the file. An empty file gets here at once and
    // yields the digest of no data.
    if (got == 0) break;
    // Hashes just the `got` bytes, since the last chunk is usually shorter and the rest of the
    // buffer holds older data.
    NTSTATUS status = api.hashData(run.hash, buffer.data(), got, 0);
    if (!BCRYPT_SUCCESS(status)) {
      problem = formatText("BCryptHashData failed with status 0x%08lx", status);
      return false;
    }
  }
  // The output size must equal the hash length, 32 bytes here. A finished hash takes no more data,
  // so each file needs a HashRun of its own.
  NTSTATUS status = api.finishHash(run.hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
  if (!BCRYPT_SUCCESS(status)) {
    problem = formatText("BCryptFinishHash failed with status 0x%08lx", status);
    return false;
  }
  return true;
}
