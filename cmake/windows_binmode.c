// Linked into every program of the Windows build: files open in binary
// mode unless a call asks for text, as on Linux, so written bytes stay as
// they are (the text outputs carry their own CR LF).
#include <fcntl.h>

// The C runtime's start-up code copies this variable (which its headers hide
// behind a macro) into the runtime before main().
#undef _fmode
int _fmode = _O_BINARY;
