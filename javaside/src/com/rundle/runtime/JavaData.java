package com.rundle.runtime;

import java.io.BufferedInputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.io.RandomAccessFile;

// The data behind the included files: from the position the launcher passes
// to the end of the payload, P + 20 + L, where P is the end of the last
// section's raw data (from the PE headers) and L the covered length of the
// payload header. Bytes after the payload (a signature) are not part of it.
final class JavaData {
  static final long MAGIC = 0xE8E413D5L;
  static final int HEADER_SIZE = 20;

  private JavaData() {}

  // The payload's extent in a media file: the table starts at `tableStart`,
  // the payload ends at `end`.
  static final class Payload {
    final long tableStart;
    final long end;

    Payload(long tableStart, long end) {
      this.tableStart = tableStart;
      this.end = end;
    }
  }

  // Reads the PE headers and the payload header as the launcher does.
  static Payload payload(RandomAccessFile file, String name) throws IOException {
    long length = file.length();
    int peOffset = readInt(file, 60, name);
    int sections = readShort(file, peOffset + 6L, name);
    int optionalHeader = readShort(file, peOffset + 20L, name);
    if (sections < 1) throw new IOException(name + ": no section headers");
    long lastSection = peOffset + 24L + optionalHeader + (sections - 1) * 40L;
    int rawSize = readInt(file, lastSection + 16, name);
    int rawOffset = readInt(file, lastSection + 20, name);
    long start = (rawOffset + rawSize) & 0xFFFFFFFFL;
    long magic = readInt(file, start, name) & 0xFFFFFFFFL;
    if (magic != MAGIC) throw new IOException(name + ": no payload after the last section");
    long covered = readLong(file, start + 12, name);
    long end = start + HEADER_SIZE + covered;
    if (covered < 0 || end > length) throw new IOException(name + ": the payload is cut short");
    return new Payload(start + HEADER_SIZE, end);
  }

  // The position right after the configuration table, where the data begins
  // in a media file without included files (the launcher passes 0 then).
  static long tableEnd(RandomAccessFile file, Payload payload, String name) throws IOException {
    long at = payload.tableStart;
    for (int part = 0; part < 2; ++part) {  // narrow entries, wide entries
      int count = count(file, at, payload, name);
      at += 4;
      for (int i = 0; i < count; ++i) at = skipText(file, at + 4, payload, name);
    }
    int sections = count(file, at, payload, name);
    at += 4;
    for (int s = 0; s < sections; ++s) {
      at = skipText(file, at, payload, name);  // the locale prefix
      int entries = count(file, at, payload, name);
      at += 4;
      for (int i = 0; i < entries; ++i) at = skipText(file, at + 4, payload, name);
    }
    return at;
  }

  // A stream over the data from `position` on; 0 means the launcher extracted
  // no files and the data follows the table.
  static InputStream open(File media, long position) throws IOException {
    String name = media.getPath();
    RandomAccessFile file = new RandomAccessFile(media, "r");
    try {
      Payload payload = payload(file, name);
      long start = position == 0 ? tableEnd(file, payload, name) : position;
      if (start < payload.tableStart || start > payload.end)
        throw new IOException(name + ": position " + position + " lies outside the payload (" + payload.tableStart
                              + " to " + payload.end + ")");
      file.seek(start);
      return new BufferedInputStream(new Range(file, payload.end - start), 65536);
    } catch (IOException e) {
      file.close();
      throw e;
    }
  }

  private static int count(RandomAccessFile file, long at, Payload payload, String name) throws IOException {
    if (at + 4 > payload.end) throw new IOException(name + ": the configuration table is cut short");
    int count = readInt(file, at, name);
    if (count < 0) throw new IOException(name + ": a negative count in the configuration table");
    return count;
  }

  private static long skipText(RandomAccessFile file, long at, Payload payload, String name) throws IOException {
    long next = at + 4 + count(file, at, payload, name);
    if (next > payload.end) throw new IOException(name + ": the configuration table is cut short");
    return next;
  }

  private static byte[] read(RandomAccessFile file, long at, int size, String name) throws IOException {
    if (at < 0 || at + size > file.length()) throw new IOException(name + ": not a media file (too short)");
    byte[] bytes = new byte[size];
    file.seek(at);
    file.readFully(bytes);
    return bytes;
  }

  private static int readShort(RandomAccessFile file, long at, String name) throws IOException {
    byte[] b = read(file, at, 2, name);
    return (short) ((b[0] & 0xFF) | (b[1] & 0xFF) << 8);
  }

  private static int readInt(RandomAccessFile file, long at, String name) throws IOException {
    byte[] b = read(file, at, 4, name);
    return (b[0] & 0xFF) | (b[1] & 0xFF) << 8 | (b[2] & 0xFF) << 16 | (b[3] & 0xFF) << 24;
  }

  private static long readLong(RandomAccessFile file, long at, String name) throws IOException {
    return (readInt(file, at, name) & 0xFFFFFFFFL) | (long) readInt(file, at + 4, name) << 32;
  }

  // The next `remaining` bytes of a file, from its current position.
  private static final class Range extends InputStream {
    private final RandomAccessFile file;
    private long remaining;

    Range(RandomAccessFile file, long remaining) {
      this.file = file;
      this.remaining = remaining;
    }

    @Override
    public int read() throws IOException {
      if (remaining <= 0) return -1;
      int b = file.read();
      if (b < 0) throw new IOException("the media file ended early");
      --remaining;
      return b;
    }

    @Override
    public int read(byte[] buffer, int offset, int length) throws IOException {
      if (length == 0) return 0;
      if (remaining <= 0) return -1;
      int n = file.read(buffer, offset, (int) Math.min(length, remaining));
      if (n < 0) throw new IOException("the media file ended early");
      remaining -= n;
      return n;
    }

    @Override
    public long skip(long count) throws IOException {
      long n = Math.max(0, Math.min(count, remaining));
      file.seek(file.getFilePointer() + n);
      remaining -= n;
      return n;
    }

    @Override
    public int available() {
      return (int) Math.min(remaining, Integer.MAX_VALUE);
    }

    @Override
    public void close() throws IOException {
      file.close();
    }
  }
}
