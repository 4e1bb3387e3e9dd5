// Reading a response body with a stall limit. WinINet's own receive time-out
// is not honoured everywhere (Wine ignores it), so a server that stops sending
// in the middle would block InternetReadFile, and with it the launcher, for
// ever. The reads therefore run on a thread of their own and the download
// thread waits for each of them with a limit.
#pragma once
#include <windows.h>
#include <wininet.h>

using InternetReadFileFunction = BOOL(WINAPI*)(HINTERNET, LPVOID, DWORD, LPDWORD);

// The largest read: the transfer buffer of the download.
constexpr DWORD kTransferChunk = 16384;

enum class ReadOutcome {
  Data,     // `got` bytes arrived (0: the body has ended)
  Failed,   // InternetReadFile failed; `error` holds its GetLastError
  Stalled,  // nothing within the limit; the read goes on in the background
};

struct BodyReader;

// Starts the reading thread for the URL handle; null (GetLastError set) when
// no thread can be made.
BodyReader* startBodyReader(InternetReadFileFunction read, HINTERNET url);
// Reads up to `size` bytes (at most kTransferChunk) into `buffer`, waiting at
// most `limitMs`. After Stalled the URL handle is still in use by the blocked
// read: it must not be closed, and the reader may only be stopped.
ReadOutcome readBody(BodyReader* reader, char* buffer, DWORD size, DWORD limitMs, DWORD& got, DWORD& error);
// Ends the reading thread and frees the reader. After a stall the blocked
// thread is not waited for: it frees the reader if its read ever returns.
void stopBodyReader(BodyReader* reader);
