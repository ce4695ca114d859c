#ifndef LUMRESOURCES_H
#define LUMRESOURCES_H

// The compiled-in tree under ":/VeltServer/" lives in the static core library, whose
// registration object the linker drops unless something refers to it. Every class that
// reads that tree calls this first; calls after the first do nothing.
void lumEnsureResources();

#endif  // LUMRESOURCES_H
