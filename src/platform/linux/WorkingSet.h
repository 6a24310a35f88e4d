#pragma once
// Giving back what start-up and loading a config touched and the program no longer uses: the
// heap's free memory, and the pages of its own code and read-only data (libraries and the
// program), which stay in the kernel's cache and come back on their first use.
#include <cstddef>
#include <string>

namespace vantorel {

struct WorkingSetTrim {
    size_t Mappings = 0; // mappings whose pages were given back
    size_t Bytes = 0;    // their size (not all of it was resident)
};

// Frees the heap's unused memory (malloc_trim).
void TrimHeap();

// Drops this process's page-table entries of file mappings that can only ever read the file
// as it is: not writable, and no page of them copied on write (a relocated RELRO part is never
// dropped, since it would come back unrelocated). Only mappings of files that are also mapped
// executable (the program and its libraries) are trimmed. `smaps` is the text of
// /proc/self/smaps; given, the mappings it names are only counted, not trimmed (for tests).
WorkingSetTrim TrimCodePages(const std::string* smaps = nullptr);

} // namespace vantorel
