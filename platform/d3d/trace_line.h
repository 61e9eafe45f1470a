// The trace's lines: the operation's name, then its arguments separated by single spaces; floats
// with 9 significant digits (they read back exactly); states and values by their platform names.
// The device front end writes one line a call through these.
#pragma once

#include "platform/d3d/d3d9.h"

#include <cstdio>
#include <cstring>
#include <string>

class TraceLine {
public:
    explicit TraceLine(const char* op) { Append(op); }
    TraceLine& Word(const char* text) { m_text[m_length++] = ' '; Append(text); return *this; }
    TraceLine& Uint(unsigned v) { char b[16]; std::snprintf(b, sizeof b, "%u", v); return Word(b); }
    TraceLine& Hex(DWORD v) { char b[16]; std::snprintf(b, sizeof b, "0x%08X", v); return Word(b); }
    TraceLine& Float(float v) { char b[32]; std::snprintf(b, sizeof b, "%.9g", static_cast<double>(v)); return Word(b); }
    TraceLine& Floats(const float* v, UINT n) { for (UINT i = 0; i < n; ++i) Float(v[i]); return *this; }
    TraceLine& Name(const D3DObject* o) { return Word(o ? (o->DebugName()[0] ? o->DebugName() : "object") : "NULL"); }
    void Send(TraceSink* sink) { sink->Line(m_text.data(), m_length); }

private:
    void Append(const char* text) {
        size_t n = std::strlen(text);
        if (m_length + n + 2 > m_text.size()) m_text.resize((m_length + n + 2) * 2);
        std::memcpy(&m_text[m_length], text, n);
        m_length += n;
    }
    std::string m_text = std::string(256, '\0');
    size_t m_length = 0;
};

// The names of states and values as the platform spells them (a number where it has none).
const char* RenderStateName(DWORD state);
void RenderStateValue(TraceLine& line, DWORD state, DWORD value);
const char* SamplerStateName(DWORD state);
void SamplerStateValue(TraceLine& line, DWORD state, DWORD value);
std::string FvfName(DWORD fvf);
std::string ClearFlagsName(DWORD flags);
