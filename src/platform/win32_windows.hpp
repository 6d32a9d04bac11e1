#pragma once
// Windows only: <windows.h> as every Windows source of this layer includes it, with the wide
// (UTF-16) functions, the Windows 10 API (MinGW-w64's default too, set by the first system
// header of a source), the lean set of headers and no min/max macros.
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
