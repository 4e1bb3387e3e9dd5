#include "runtime/download_reader.h"

#include <cstring>

#include "base/win_handles.h"

struct BodyReader {
  InternetReadFileFunction read = nullptr;
  HINTERNET url = nullptr;
  KernelHandle requestEvent;  // auto-reset: one read, or the end, is asked for
  KernelHandle doneEvent;     // auto-reset: the asked read has returned
  KernelHandle thread;
  DWORD size = 0;
  DWORD got = 0;
  DWORD error = 0;
  BOOL ok = FALSE;
  volatile bool quit = false;
  bool stalled = false;
  // The download thread and the reading thread; the last one to let go frees it.
  volatile LONG references = 2;
  char buffer[kTransferChunk];
};

namespace {

void releaseReader(BodyReader* reader) {
  if (InterlockedDecrement(&reader->references) == 0) delete reader;
}

DWORD WINAPI readerThread(LPVOID parameter) {
  BodyReader* reader = static_cast<BodyReader*>(parameter);
  for (;;) {
    WaitForSingleObject(reader->requestEvent.get(), INFINITE);
    if (reader->quit) break;
    DWORD got = 0;
    BOOL ok = reader->read(reader->url, reader->buffer, reader->size, &got);
    reader->error = ok ? 0 : GetLastError();
    reader->ok = ok;
    reader->got = ok ? got : 0;
    SetEvent(reader->doneEvent.get());
  }
  releaseReader(reader);
  return 0;
}

}  // namespace

BodyReader* startBodyReader(InternetReadFileFunction read, HINTERNET url) {
  BodyReader* reader = new BodyReader;
  reader->read = read;
  reader->url = url;
  reader->requestEvent.reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  reader->doneEvent.reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  if (reader->requestEvent && reader->doneEvent) {
    reader->thread.reset(CreateThread(nullptr, 0, readerThread, reader, 0, nullptr));
  }
  if (!reader->thread) {
    DWORD error = GetLastError();
    delete reader;
    SetLastError(error);
    return nullptr;
  }
  return reader;
}

ReadOutcome readBody(BodyReader* reader, char* buffer, DWORD size, DWORD limitMs, DWORD& got, DWORD& error) {
  got = 0;
  error = 0;
  reader->size = size < kTransferChunk ? size : kTransferChunk;
  SetEvent(reader->requestEvent.get());
  if (WaitForSingleObject(reader->doneEvent.get(), limitMs) != WAIT_OBJECT_0) {
    reader->stalled = true;
    return ReadOutcome::Stalled;
  }
  if (!reader->ok) {
    error = reader->error;
    return ReadOutcome::Failed;
  }
  got = reader->got;
  std::memcpy(buffer, reader->buffer, got);
  return ReadOutcome::Data;
}

void stopBodyReader(BodyReader* reader) {
  if (reader == nullptr) return;
  reader->quit = true;
  SetEvent(reader->requestEvent.get());
  if (!reader->stalled) WaitForSingleObject(reader->thread.get(), INFINITE);
  releaseReader(reader);
}
