// The layer's last-error text (types.h).
#include "platform/base/types.h"

#include <cstdio>

namespace {

char g_lastError[256] = "no error";  // written by D3DSetLastErrorText only

}  // namespace

const char* D3DGetLastErrorText() { return g_lastError; }
void D3DSetLastErrorText(const char* text) { std::snprintf(g_lastError, sizeof g_lastError, "%s", text); }
