#ifndef LUMWEBPAGES_H
#define LUMWEBPAGES_H

// The maker's web site, whose pages (terms, privacy policy) the windows open in the
// browser. Only the paths are fixed; the host has no real default.
inline constexpr const char* kMakerWebSite = "https://www.beamdesk.example";

#endif  // LUMWEBPAGES_H
