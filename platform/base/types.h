// The Windows base types that every part of the platform layer speaks (the device, the window,
// GDI, D3DX), and the layer's last-error text: why the last failed call of any part failed, in
// words. The bottom of the layer: it includes nothing of the others.
#pragma once

#include <cstdint>

using DWORD = uint32_t;
using WORD = uint16_t;
using BYTE = uint8_t;
using UINT = unsigned int;
using ULONG = uint32_t;
using BOOL = int;
using HRESULT = int32_t;
using LPCSTR = const char*;
using HANDLE = void*;
struct HWND__;
using HWND = HWND__*;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// Why the last failed call failed, in words (for one-line error messages). Named for the device,
// its first user; the window, GDI and D3DX set it too.
const char* D3DGetLastErrorText();
void D3DSetLastErrorText(const char* text);
