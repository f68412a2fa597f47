// The link scanner: reads the body of a page the page check decided to
// explore, finds its href= and src= references, follows a BASE reference,
// queues new links, sizes images and writes the body dump and size lines.
#pragma once

#include "engine/globals.h"

// What the page check hands over. The handles are positioned at the start of
// the body; nothing of it has been read.
struct ScanHandover {
  int bFile;               // a local file (fh) rather than a request (hReq)
  plat::HANDLE fh;
  plat::HINTERNET hReq;
  const char* szUrl;       // the page's address as fetched (260 characters)
  char* szTmpBHref;        // the page directory below the base (260 characters)
  uint64_t CurSize;        // the page's length; counted here when bSize is 0
  int bSize;
  int LBlig;               // the page's own queue index
};

void ScanPage(ScanHandover* page);

// A remote page without a Content-Length is scanned for at most this many bytes.
constexpr DWORD kMaxUnsizedScan = 8u << 20;
// At most this much of a reference cut by a chunk's end is carried over.
constexpr size_t kMaxCarry = 4096;
