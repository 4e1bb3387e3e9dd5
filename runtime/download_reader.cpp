#include "runtime/download_reader.h"

#include <cstring>

#include "base/win_handles.h"

struct BodyReader {
  InternetQueryDataAvailableFunction available = nullptr;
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
  bool pending = false;  // a read has been asked for and has not been taken yet
  // The download thread and the reading thread; the last one to let go frees it.
  volatile LONG references = 2;
  char buffer[kTransferChunk];
};

namespace {

// One InternetOpenUrl call shared by the waiting thread and the calling
// thread; the last one to let go frees it.
struct OpenRequest {
  OpenUrlCall call;
  KernelHandle answered;  // manual-reset: the call has returned in time
  HINTERNET request = nullptr;
  DWORD error = 0;
  volatile LONG state = 0;  // kRunning, then kAnswered or kAbandoned, whichever comes first
  volatile LONG references = 2;
};
constexpr LONG kRunning = 0;
constexpr LONG kAnswered = 1;
constexpr LONG kAbandoned = 2;

void releaseRequest(OpenRequest* request) {
  if (InterlockedDecrement(&request->references) == 0) delete request;
}

DWORD WINAPI openThread(LPVOID parameter) {
  OpenRequest* request = static_cast<OpenRequest*>(parameter);
  const OpenUrlCall& call = request->call;
  HINTERNET handle = call.open(call.internet, call.url.c_str(), nullptr, 0, call.flags, 0);
  request->error = handle != nullptr ? 0 : GetLastError();
  request->request = handle;
  if (InterlockedCompareExchange(&request->state, kAnswered, kRunning) == kRunning) {
    SetEvent(request->answered.get());
  } else if (handle != nullptr) {
    call.close(handle);  // too late: nobody takes it any more
  }
  releaseRequest(request);
  return 0;
}

void releaseReader(BodyReader* reader) {
  if (InterlockedDecrement(&reader->references) == 0) delete reader;
}

DWORD WINAPI readerThread(LPVOID parameter) {
  BodyReader* reader = static_cast<BodyReader*>(parameter);
  for (;;) {
    WaitForSingleObject(reader->requestEvent.get(), INFINITE);
    if (reader->quit) break;
    DWORD got = 0;
    // At least one byte is waited for; an answer of 0 means the body has
    // ended, and the read of the whole size then returns at once.
    DWORD available = 0;
    BOOL ok = reader->available(reader->url, &available, 0, 0);
    DWORD size = reader->size;
    if (ok && available > 0 && available < size) size = available;
    if (ok) ok = reader->read(reader->url, reader->buffer, size, &got);
    reader->error = ok ? 0 : GetLastError();
    reader->ok = ok;
    reader->got = ok ? got : 0;
    SetEvent(reader->doneEvent.get());
  }
  releaseReader(reader);
  return 0;
}

}  // namespace

OpenOutcome openUrlWithin(const OpenUrlCall& call, DWORD limitMs, HINTERNET& request, DWORD& error) {
  request = nullptr;
  error = 0;
  OpenRequest* shared = new OpenRequest;
  shared->call = call;
  shared->answered.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  KernelHandle thread;
  if (shared->answered) thread.reset(CreateThread(nullptr, 0, openThread, shared, 0, nullptr));
  if (!thread) {
    error = GetLastError();
    delete shared;
    return OpenOutcome::Failed;
  }
  OpenOutcome outcome;
  if (WaitForSingleObject(shared->answered.get(), limitMs) != WAIT_OBJECT_0 &&
      InterlockedCompareExchange(&shared->state, kAbandoned, kRunning) == kRunning) {
    outcome = OpenOutcome::TimedOut;
  } else {
    // Answered, perhaps just as the limit passed: the result is ours.
    request = shared->request;
    error = shared->error;
    outcome = request != nullptr ? OpenOutcome::Opened : OpenOutcome::Failed;
  }
  releaseRequest(shared);
  return outcome;
}

BodyReader* startBodyReader(InternetQueryDataAvailableFunction available, InternetReadFileFunction read,
                            HINTERNET url) {
  BodyReader* reader = new BodyReader;
  reader->available = available;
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
  if (!reader->pending) {
    reader->size = size < kTransferChunk ? size : kTransferChunk;
    reader->pending = true;
    SetEvent(reader->requestEvent.get());
  }
  if (WaitForSingleObject(reader->doneEvent.get(), limitMs) != WAIT_OBJECT_0) return ReadOutcome::Pending;
  reader->pending = false;
  if (!reader->ok) {
    error = reader->error;
    return ReadOutcome::Failed;
  }
  got = reader->got < size ? reader->got : size;
  std::memcpy(buffer, reader->buffer, got);
  return ReadOutcome::Data;
}

void stopBodyReader(BodyReader* reader) {
  if (reader == nullptr) return;
  reader->quit = true;
  SetEvent(reader->requestEvent.get());
  if (!reader->pending) WaitForSingleObject(reader->thread.get(), INFINITE);
  releaseReader(reader);
}
