// Waiting for a response and reading its body, each with a limit. WinINet's
// own time-outs are not honoured everywhere (Wine ignores the receive
// time-out, also while it waits for the headers), so a server that accepts
// and never answers, or stops sending in the middle, would block
// InternetOpenUrl or InternetReadFile, and with them the launcher, for ever.
// The calls therefore run on threads of their own and the download thread
// waits for each of them with a limit.
#pragma once
#include <windows.h>
#include <wininet.h>

#include <string>

using InternetOpenUrlFunction = HINTERNET(WINAPI*)(HINTERNET, LPCSTR, LPCSTR, DWORD, DWORD, DWORD_PTR);
using InternetCloseHandleFunction = BOOL(WINAPI*)(HINTERNET);
using InternetReadFileFunction = BOOL(WINAPI*)(HINTERNET, LPVOID, DWORD, LPDWORD);
using InternetQueryDataAvailableFunction = BOOL(WINAPI*)(HINTERNET, LPDWORD, DWORD, DWORD_PTR);

// The largest read: the transfer buffer of the download.
constexpr DWORD kTransferChunk = 16384;

// One InternetOpenUrl call: the request is sent and its response's headers
// are read before it returns.
struct OpenUrlCall {
  InternetOpenUrlFunction open = nullptr;
  InternetCloseHandleFunction close = nullptr;
  HINTERNET internet = nullptr;
  std::string url;
  DWORD flags = 0;
};

enum class OpenOutcome {
  Opened,    // `request` holds the response's handle
  Failed,    // InternetOpenUrl failed (or no thread could be made); `error` holds GetLastError
  TimedOut,  // no response within the limit; the call goes on in the background
};

// Runs the call on a thread of its own and waits at most `limitMs` for it.
// After TimedOut the caller closes the internet handle, which lets WinINet
// abort the call where it can (Wine does not: the call stays blocked until the
// server gives up or the process ends); a response that still arrives is
// closed by that thread.
OpenOutcome openUrlWithin(const OpenUrlCall& call, DWORD limitMs, HINTERNET& request, DWORD& error);

enum class ReadOutcome {
  Data,     // `got` bytes arrived (0: the body has ended)
  Failed,   // InternetReadFile failed; `error` holds its GetLastError
  Pending,  // nothing within the limit; the read stays asked for
};

struct BodyReader;

// Starts the reading thread for the URL handle; null (GetLastError set) when
// no thread can be made.
BodyReader* startBodyReader(InternetQueryDataAvailableFunction available, InternetReadFileFunction read,
                            HINTERNET url);
// Reads what has arrived, at least one byte unless the body has ended and at
// most `size` (and kTransferChunk), into `buffer`, waiting at most `limitMs`.
// A synchronous read of N bytes may return only once all N are there (Wine),
// so each read asks for no more than InternetQueryDataAvailable reports: a
// limit then measures the time without a byte, not the time to fill a buffer.
// After Pending the read goes on: the next call waits for it again (with the
// same or a larger `size`), and until it has returned the URL handle is in use
// and must not be closed; the reader may then only be stopped.
ReadOutcome readBody(BodyReader* reader, char* buffer, DWORD size, DWORD limitMs, DWORD& got, DWORD& error);
// Ends the reading thread and frees the reader. With a read still pending the
// thread is not waited for: it frees the reader if its read ever returns.
void stopBodyReader(BodyReader* reader);
