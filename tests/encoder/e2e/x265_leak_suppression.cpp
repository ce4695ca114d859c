// libx265 keeps a few blocks from x265_encoder_open that x265_encoder_close
// never frees; they are the library's, not ours.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the sanitizer runtime looks for this name
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libx265\n";
}
