// The stub's resolver for its delay-loaded imports (cmake/DelayImports.cmake).
// Each import's first call lands here through its DLL's tail-merge code with
// the DLL's descriptor and the import's slot: the DLL is loaded on the first
// call into it, the function looked up and written into the slot, and later
// calls jump through the slot straight to it. The C runtime's resolver brings
// notification and failure hooks, unloading and bulk loading, none of which
// the stub uses.
//
// Two threads may resolve the same import (or two imports of one DLL) at once:
// each loads the DLL (the loader counts the references and returns the one
// module) and looks the function up, and both write the same values, each
// with a single aligned store, so a reader sees the old value or the new one.
#include <windows.h>

#include <delayimp.h>

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {
// The descriptors dlltool writes hold addresses relative to the image.
template <typename T>
T* at(DWORD rva) {
  return reinterpret_cast<T*>(reinterpret_cast<char*>(&__ImageBase) + rva);
}

// What an import that the loader cannot bind would end in, a fatal error: the
// exception delay loading raises for it (0xC06D007E for a DLL, 0xC06D007F for
// a function), carrying what failed to a debugger, and the process ends.
[[noreturn]] void fail(DWORD error, DelayLoadInfo* info) {
  info->dwLastError = GetLastError();
  ULONG_PTR argument = reinterpret_cast<ULONG_PTR>(info);
  RaiseException(VcppException(ERROR_SEVERITY_ERROR, error), EXCEPTION_NONCONTINUABLE, 1, &argument);
  __builtin_unreachable();
}
}  // namespace

extern "C" FARPROC WINAPI __delayLoadHelper2(PCImgDelayDescr descriptor, FARPROC* slot) {
  DelayLoadInfo info{};
  info.cb = sizeof info;
  info.pidd = descriptor;
  info.ppfn = slot;
  if (!(descriptor->grAttrs & dlattrRva)) fail(ERROR_INVALID_PARAMETER, &info);
  info.szDll = at<const char>(descriptor->rvaDLLName);
  // The import's name (or ordinal) is at its slot's index in the name table.
  const auto index = slot - at<FARPROC>(descriptor->rvaIAT);
  const IMAGE_THUNK_DATA& name = at<IMAGE_THUNK_DATA>(descriptor->rvaINT)[index];
  info.dlp.fImportByName = !IMAGE_SNAP_BY_ORDINAL(name.u1.Ordinal);
  if (info.dlp.fImportByName) {
    info.dlp.szProcName = at<IMAGE_IMPORT_BY_NAME>(name.u1.AddressOfData)->Name;
  } else {
    info.dlp.dwOrdinal = IMAGE_ORDINAL(name.u1.Ordinal);
  }
  HMODULE* module = at<HMODULE>(descriptor->rvaHmod);
  info.hmodCur = __atomic_load_n(module, __ATOMIC_ACQUIRE);
  if (info.hmodCur == nullptr) {
    info.hmodCur = LoadLibraryA(info.szDll);
    if (info.hmodCur == nullptr) fail(ERROR_MOD_NOT_FOUND, &info);
    __atomic_store_n(module, info.hmodCur, __ATOMIC_RELEASE);
  }
  // An ordinal goes in as the name's low word, as GetProcAddress takes it.
  FARPROC function = GetProcAddress(info.hmodCur, info.dlp.szProcName);
  if (function == nullptr) fail(ERROR_PROC_NOT_FOUND, &info);
  __atomic_store_n(slot, function, __ATOMIC_RELEASE);
  return function;
}
