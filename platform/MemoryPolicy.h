#pragma once

// How the C library hands memory to the process; called once, first thing in main().
//
// A download's network thread takes its blocks (up to 1 MB) and the socket's larger reads in fresh
// allocations. With the library's defaults anything over 128 KB is mapped afresh until its
// threshold has grown, and freed heap tops go back to the system at 128 KB, so the pages of a
// long download are faulted in again and again (tens of thousands of faults for 600 MB, each
// costly in a virtual machine). Blocks up to 4 MB come from the heap here, and up to 64 MB of
// free heap top is kept for reuse.
void applyMemoryPolicy();
