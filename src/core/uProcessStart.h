// uProcessStart: what both programs make sure of before anything else, against the
// environment they were started in: descriptors 0 to 2 exist, so that no file or
// connection opened later takes their place, and a file-size limit ends a write
// with an error instead of the process. Depends on POSIX only.
#pragma once

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed: a program
// whose standard output is gone still runs, and its lines go nowhere instead of
// into the next file or connection it opens. Returns how many it opened.
int KeepStandardDescriptorsOpen();

// Ignores SIGXFSZ, so that a write past the file-size limit (ulimit -f) fails
// with EFBIG through the program's ordinary error path, which removes what it
// made, instead of ending the process where it stands.
void IgnoreFileSizeSignal();
