// The stub is built without exceptions. The C++ runtime's throw helpers, its
// string code and a failed operator new would still link the exception runtime,
// the unwinder and the thread library; here each of those failures ends in abort.
#include <windows.h>

#include <bits/functexcept.h>
#include <cxxabi.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

// The default terminate handler prints the uncaught exception's demangled type
// to standard error, which a GUI process lacks, and links the demangler.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

// The whole set that the library defines in one object, so that none of its
// own definitions is linked beside these, and the one std::function uses.
namespace std {
void __throw_bad_exception() { std::abort(); }
void __throw_bad_alloc() { std::abort(); }
void __throw_bad_array_new_length() { std::abort(); }
void __throw_bad_cast() { std::abort(); }
void __throw_bad_typeid() { std::abort(); }
void __throw_logic_error(const char*) { std::abort(); }
void __throw_domain_error(const char*) { std::abort(); }
void __throw_invalid_argument(const char*) { std::abort(); }
void __throw_length_error(const char*) { std::abort(); }
void __throw_out_of_range(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
void __throw_runtime_error(const char*) { std::abort(); }
void __throw_range_error(const char*) { std::abort(); }
void __throw_overflow_error(const char*) { std::abort(); }
void __throw_underflow_error(const char*) { std::abort(); }
void __throw_bad_function_call() { std::abort(); }

// The library's own copies of these are compiled with exceptions: they bring
// the exception runtime, and their unwind tables keep every member alive.
// Instantiated here, without exceptions, only the members in use remain.
template class basic_string<char>;
template class basic_string<wchar_t>;
}  // namespace std

namespace {
// Retries while a new-handler is installed: a caller may install one that frees
// memory, or reports the failure and exits.
void* allocate(std::size_t size) {
  if (size == 0) size = 1;
  for (;;) {
    if (void* p = std::malloc(size)) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) return nullptr;
    handler();
  }
}
}  // namespace

void* operator new(std::size_t size) {
  if (void* p = allocate(size)) return p;
  std::abort();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
// The library's nothrow forms catch the exception that ours never throw.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

// Thread-safe initialisation of function-local statics. The library's version
// waits on the thread library's condition variables and throws on recursion.
// Byte 0 of a guard is set once the object is built (the compiler's inline
// check reads it); the second word holds the id of the thread building it.
namespace __cxxabiv1 {
namespace {
volatile LONG* builder(__guard* g) { return reinterpret_cast<volatile LONG*>(g) + 1; }
bool built(__guard* g) { return __atomic_load_n(reinterpret_cast<char*>(g), __ATOMIC_ACQUIRE) != 0; }
}  // namespace

extern "C" int __cxa_guard_acquire(__guard* g) {
  const LONG self = static_cast<LONG>(GetCurrentThreadId());
  for (;;) {
    if (built(g)) return 0;
    LONG expected = 0;
    if (__atomic_compare_exchange_n(builder(g), &expected, self, false, __ATOMIC_ACQUIRE, __ATOMIC_ACQUIRE)) {
      if (!built(g)) return 1;
      __atomic_store_n(builder(g), 0, __ATOMIC_RELEASE);  // finished meanwhile
      return 0;
    }
    if (expected == self) std::abort();  // the initialiser needs its own object
    Sleep(1);
  }
}

extern "C" void __cxa_guard_release(__guard* g) noexcept {
  __atomic_store_n(reinterpret_cast<char*>(g), 1, __ATOMIC_RELEASE);
  __atomic_store_n(builder(g), 0, __ATOMIC_RELEASE);
}

extern "C" void __cxa_guard_abort(__guard* g) noexcept { __atomic_store_n(builder(g), 0, __ATOMIC_RELEASE); }
}  // namespace __cxxabiv1

// The C runtime's start-up applies the image's pseudo relocations (references
// to data in a DLL, which the loader cannot bind) through a relocator that
// brings its error reports and page-protection code along. The stub imports
// functions only, so its list is empty (its linker script checks that) and
// the relocator has nothing to do; should the list ever fill, the stub stops
// here at once instead of running with unbound addresses.
extern "C" char __RUNTIME_PSEUDO_RELOC_LIST__[];
extern "C" char __RUNTIME_PSEUDO_RELOC_LIST_END__[];
extern "C" void _pei386_runtime_relocator() {
  // The two are distinct symbols to the compiler, which would take them for
  // distinct addresses: compared as numbers it cannot see through.
  std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(__RUNTIME_PSEUDO_RELOC_LIST__);
  std::uintptr_t end = reinterpret_cast<std::uintptr_t>(__RUNTIME_PSEUDO_RELOC_LIST_END__);
  __asm__("" : "+r"(begin), "+r"(end));
  if (begin != end) std::abort();
}

// The C runtime installs its math-error reporter (a message on standard error)
// only when a program sets _MINGW_INSTALL_DEBUG_MATHERR, which the stub does
// not; its start-up names the reporter all the same, and the reporter's
// formatting and texts would be linked for nothing. This one is never
// installed either.
struct _exception;
extern "C" int _matherr(struct _exception*) { return 0; }

// The C runtime's TLS callback keeps a list of per-thread destructors for
// thread libraries that register them, which the stub links none of: the
// list stays empty, and the callback's lock and list handling would be linked
// for nothing. What remains is the runtime's reset of the floating-point unit
// in each new thread (to the precision the C runtime's start-up set).
extern "C" void _fpreset();
extern "C" BOOL __mingw_TLScallback(HANDLE, DWORD reason, LPVOID) {
  if (reason == DLL_THREAD_ATTACH) _fpreset();
  return TRUE;
}
