/* Preloaded by ./scripts/test --sanitize: dlclose keeps every module loaded.
 *
 * Mesa unloads its driver (and LLVM with it) when a display closes, before
 * LeakSanitizer looks at the heap at exit. The frames of what those modules
 * kept are then "<unknown module>", which no suppression can match, and a
 * leak of ours through them could not be told from theirs. A module that
 * stays loaded keeps its name in every report. */
int dlclose(void* handle)
{
    (void)handle;
    return 0;
}
