// Read before every source of the Windows build: the few POSIX spellings
// the portable sources use, given their Windows meaning.
#pragma once

#ifdef __cplusplus
#include <cerrno>
#include <cstdlib>
#else
#include <errno.h>
#include <stdlib.h>
#endif
#include <fcntl.h>

#ifndef O_CLOEXEC
#define O_CLOEXEC _O_NOINHERIT
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif

// localtime_r and gmtime_r, which MinGW-w64 gives on request.
#ifndef _POSIX_THREAD_SAFE_FUNCTIONS
#define _POSIX_THREAD_SAFE_FUNCTIONS 200112L
#endif
