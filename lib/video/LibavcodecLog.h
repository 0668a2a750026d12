#pragma once
// libavcodec's own messages (and those of libavutil, libswscale and the encoders behind the
// AVI writer) go to the program's debug lines instead of standard error: a damaged record they
// are about already gets its own message. Shown with the other debug lines when asked for.

// Call once at start, before any codec is opened.
void RouteLibavcodecLog();
